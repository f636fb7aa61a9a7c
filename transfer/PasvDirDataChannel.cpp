#include "transfer/PasvDirDataChannel.h"

#include <cerrno>
#include <cstring>

#include "ace/Time_Value.h"
#include "log/CLog.h"

namespace {
constexpr size_t kReadSize = 64 * 1024;
// Far beyond any real listing (100,000 entries are about 7 MB); a server
// that sends without end must not exhaust the host's memory.
constexpr size_t kMaxListing = 512u * 1024 * 1024;
}  // namespace

void PasvDirDataChannel::setup(DirEntryList* entries, CommandChannelStub* stub, bool protectedData,
                               DataOutcome* outcome) {
  mEntries = entries;
  setupBase(stub, nullptr, protectedData, outcome != nullptr ? outcome : &mOwnOutcome);
}

void PasvDirDataChannel::onOpen() { mText.clear(); }

int PasvDirDataChannel::handle_input(ACE_HANDLE) {
  getLog().debug("PasvDataChannel::handle_input");
  char buffer[kReadSize];
  // Read until the socket and TLS have nothing left: bytes TLS has
  // decrypted ahead would never wake the reactor again.
  for (;;) {
    const ssize_t count = peer().recv(buffer, sizeof buffer, &ACE_Time_Value::zero);
    if (count > 0) {
      if (refuseClearData()) return endChannel();
      noteActivity();
      mOutcome->bytes += static_cast<uint64_t>(count);
      if (mText.size() + static_cast<size_t>(count) > kMaxListing) {
        getLog().log("PasvDirDataChannel: the listing is larger than 512 MiB; refused");
        mOutcome->networkFailed = true;
        return endChannel();
      }
      mText.append(buffer, static_cast<size_t>(count));
      continue;
    }
    if (count == 0) {
      mOutcome->completed = true;
      mOutcome->endedWithoutCloseNotify = peer().endedWithoutCloseNotify();
      return endChannel();
    }
    if (errno == ETIME || errno == EWOULDBLOCK || errno == EAGAIN) return 0;
    getLog() << "PasvDirDataChannel: the data connection broke: " << std::strerror(errno) << endLog;
    mOutcome->networkFailed = true;
    return endChannel();
  }
}

void PasvDirDataChannel::onClose() {
  // A listing cut short would show a directory with entries missing.
  if (mOutcome->completed && !mOutcome->networkFailed && mEntries != nullptr) parseData(mText, *mEntries);
  mText.clear();
}
