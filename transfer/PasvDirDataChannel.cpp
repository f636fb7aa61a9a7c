#include "transfer/PasvDirDataChannel.h"

#include <cerrno>
#include <cstring>

#include "ace/Time_Value.h"
#include "log/CLog.h"

namespace {
constexpr size_t kReadSize = 64 * 1024;
}  // namespace

void PasvDirDataChannel::setup(DirEntryList* entries, CommandChannelStub* stub, bool protectedData,
                               DataOutcome* outcome, bool machineListing) {
  mEntries = entries;
  mMachineListing = machineListing;
  if (machineListing)
    mBuffer.useParser(mMachineParser);
  else
    mBuffer.useParser(*this);
  setupBase(stub, nullptr, protectedData, outcome != nullptr ? outcome : &mOwnOutcome);
}

void PasvDirDataChannel::onOpen() {
  mParsed.clear();
  mBuffer.reset();
}

int PasvDirDataChannel::refuseListing() {
  getLog().log("PasvDirDataChannel: " + mBuffer.failure() + "; the listing failed");
  mOutcome->networkFailed = true;
  return endChannel();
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
      // Parsing while the server is still sending: the server's final reply
      // waits for our close, and parsing only after it would hold that up.
      if (!mBuffer.add(buffer, static_cast<size_t>(count))) return refuseListing();
      continue;
    }
    if (count == 0) {
      if (!mBuffer.finish()) return refuseListing();  // its last line went over a bound
      const ListingParser& parser = mMachineListing ? static_cast<const ListingParser&>(mMachineParser) : *this;
      if (parser.noLineRead()) {
        mOutcome->noteFailure("no line of the listing could be read");
        mOutcome->networkFailed = true;
        return endChannel();
      }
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
  if (mOutcome->completed && !mOutcome->networkFailed && mEntries != nullptr)
    mEntries->splice(mEntries->end(), mParsed);
  mParsed.clear();
  mBuffer.reset();
}
