/*
 * Reads a local file for an upload and, at the end, reduces what happened to one outcome. open()
 * must succeed before skipTo() or read(), since both work on the handle it leaves in mFile. Flags
 * gather in mOutcome, partly set here and partly through outcome(), and finish() weighs them
 * together with the server's last reply.
 */
#include "transfer/UploadSource.h"

#include <cerrno>
#include <utility>

#include "platform/local_file.h"

namespace {

// The size of an open file, 64-bit on every platform; 0 when unknown.
uint64_t measure(std::FILE* file) {
#if defined(_WIN32)
  if (_fseeki64(file, 0, SEEK_END) != 0) return 0;
  const int64_t size = _ftelli64(file);
  if (_fseeki64(file, 0, SEEK_SET) != 0) return 0;
#else
  if (fseeko(file, 0, SEEK_END) != 0) return 0;
  const off_t size = ftello(file);
  if (fseeko(file, 0, SEEK_SET) != 0) return 0;
#endif
  return size > 0 ? static_cast<uint64_t>(size) : 0;
}

}  // namespace

UploadSource::UploadSource(std::string localPath) : mPath(std::move(localPath)) {}

UploadSource::~UploadSource() { close(); }

bool UploadSource::open() {
  if (mFile != nullptr) return true;
  mFile = local_file::openForRead(mPath);
  if (mFile == nullptr) {
    mError = errno;
    mOutcome.localFailed = true;
    return false;
  }
  mSize = measure(mFile);
  if (std::ferror(mFile)) {
    // Take errno before close(), because fclose() may overwrite it.
    mError = errno;
    close();
    mOutcome.localFailed = true;
    return false;
  }
  return true;
}

bool UploadSource::skipTo(uint64_t offset) {
  // An offset equal to the size is allowed: with 1000 bytes, 1000 is accepted and the next read()
  // gives 0, while 1001 is refused.
  if (mFile == nullptr || offset > mSize) return false;
#if defined(_WIN32)
  const bool positioned = _fseeki64(mFile, static_cast<int64_t>(offset), SEEK_SET) == 0;
#else
  const bool positioned = fseeko(mFile, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
  if (positioned) mOffset = offset;
  return positioned;
}

ssize_t UploadSource::read(char* buffer, size_t size) {
  if (mFile == nullptr) return -1;
  const size_t got = std::fread(buffer, 1, size, mFile);
  // Only an empty result counts as an error, so bytes that arrived before a failure are still
  // handed out.
  if (got == 0 && std::ferror(mFile)) {
    if (mError == 0) mError = errno;
    return -1;
  }
  return static_cast<ssize_t>(got);
}

void UploadSource::close() {
  if (mFile == nullptr) return;
  std::fclose(mFile);
  mFile = nullptr;
}

LocalFileOutcome UploadSource::finish(int finalReply) {
  using State = LocalFileOutcome::State;
  close();
  LocalFileOutcome result;
  result.error = mError;
  // The order decides: a cancelled upload stays cancelled even if the local file failed too. When
  // no branch matches, the state keeps its default.
  if (mOutcome.cancelled)
    result.state = State::kCancelled;
  else if (mOutcome.localFailed)
    result.state = State::kFailed;
  else if (!mOutcome.networkFailed && confirmsTransfer(finalReply) && mOutcome.ended && mOutcome.completed)
    result.state = State::kComplete;
  return result;
}
