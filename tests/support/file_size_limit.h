// Lowers the process's file-size limit while it lives, so that writes past
// it fail (EFBIG) the way they fail on a full disk (ENOSPC). SIGXFSZ, which
// would end the process, is ignored meanwhile.
#pragma once

#include <sys/resource.h>

#include <csignal>

namespace kestrel::test {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &mSaved);
    mHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = mSaved;
    lowered.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &mSaved);
    std::signal(SIGXFSZ, mHandler);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit mSaved;
  void (*mHandler)(int);
};

}  // namespace kestrel::test
