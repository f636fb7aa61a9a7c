// The lock of a download's part file, across processes: held by a live
// writer it cannot be taken; once the writer's process is gone, however it
// ended, it can.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/part_file.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(PartFile, ALockHeldByALiveProcessIsBusyAndFreeOnceItIsGone) {
  kestrel::test::TempDir dir("kestrel-part-file");
  const std::string path = dir.file("f.bin.kestrel.part");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    part_file::Lock lock;
    std::FILE* file = part_file::create(path, "", lock);
    const char said = file != nullptr && std::fputs("bytes", file) >= 0 ? 'y' : 'n';
    if (file != nullptr) std::fclose(file);  // the lock outlives the stream
    if (::write(ready[1], &said, 1) != 1) ::_exit(1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char said = 0;
  ASSERT_EQ(::read(ready[0], &said, 1), 1);
  ::close(ready[0]);
  EXPECT_EQ(said, 'y');

  part_file::Lock lock;
  EXPECT_EQ(part_file::claim(path, lock), part_file::Claim::kBusy);
  EXPECT_FALSE(lock.held());
  // Created once only: a second create finds the entry there.
  EXPECT_EQ(part_file::create(path, "", lock), nullptr);

  ::kill(writer, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(writer, &status, 0), writer);
  EXPECT_EQ(part_file::claim(path, lock), part_file::Claim::kTaken);
  EXPECT_TRUE(lock.held());
  // Held now by this process: another claim, through another handle, is busy.
  part_file::Lock second;
  EXPECT_EQ(part_file::claim(path, second), part_file::Claim::kBusy);

  EXPECT_EQ(part_file::claim(dir.file("absent"), second), part_file::Claim::kAbsent);
  ASSERT_EQ(::symlink(path.c_str(), dir.file("link").c_str()), 0);
  EXPECT_EQ(part_file::claim(dir.file("link"), second), part_file::Claim::kOther);
}

}  // namespace
