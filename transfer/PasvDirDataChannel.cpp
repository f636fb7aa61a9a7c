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

void PasvDirDataChannel::onOpen() {
  mText.clear();
  mParsed.clear();
  mListingStarted = false;
}

void PasvDirDataChannel::parseWholeLines() {
  const size_t last = mText.rfind('\n');
  if (last == std::string::npos) return;
  if (!mListingStarted) {
    beginListing();
    mListingStarted = true;
  }
  const size_t consumed = last + 1;
  parseLines(mText, 0, consumed, mParsed);
  mText.erase(0, consumed);
}

int PasvDirDataChannel::onReadable() {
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
      if (mOutcome->bytes > kMaxListing) {
        getLog().log("PasvDirDataChannel: the listing is larger than 512 MiB; refused");
        mOutcome->networkFailed = true;
        return endChannel();
      }
      mText.append(buffer, static_cast<size_t>(count));
      // Parsing while the server is still sending: parsed after the close,
      // 100,000 lines kept the server's final reply waiting some 40 ms.
      parseWholeLines();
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
  if (mOutcome->completed && !mOutcome->networkFailed && mEntries != nullptr) {
    if (!mListingStarted) beginListing();
    parseLines(mText, 0, mText.size(), mParsed);  // a last line without its line feed
    endListing();
    mEntries->splice(mEntries->end(), mParsed);
  }
  mParsed.clear();
  mText.clear();
}
