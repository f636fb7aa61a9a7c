// The local side of downloads and uploads, and how each turns the server's
// final reply into the host's result.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ftp/TransferSequence.h"
#include "ftp/host_file_result.h"
#include "platform/host_abi.h"
#include "transfer/DownloadTarget.h"
#include "transfer/UploadSource.h"
#include "tests/support/file_contents.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_dir.h"

namespace {

// The host's result of a finished download or upload, made as the session makes it.
int finished(DownloadTarget& target, int reply) {
  // The reply is used twice. finish settles the local file and returns its own verdict, then
  // hostFileResult combines that verdict with the same reply. Tests that look at the file
  // afterwards therefore have to call this first.
  return hostFileResult(TransferKind::download, target.finish(reply), reply);
}
// The transfer kind matters as much as the reply: with no local fault, a server-side 451 is
// expected as a write error for an upload but as a read error for a download.
int finished(UploadSource& source, int reply) {
  return hostFileResult(TransferKind::upload, source.finish(reply), reply);
}

using kestrel::test::readFile;
using kestrel::test::writeFile;

using kestrel::test::FileSizeLimit;
using kestrel::test::TempDir;

// stat follows symbolic links, so a dangling link counts as not existing, as does any path stat
// fails on. The link test uses lstat where it needs the entry itself.
bool exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

// What the download channel leaves behind when the server closed the data
// connection after `bytes`.
void endedCleanly(DownloadTarget& target, const std::string& bytes) {
  // An empty download makes no write call at all, so a test can see whether finish alone creates
  // the file.
  if (!bytes.empty()) {
    // A failed ASSERT returns from this helper only and the calling test goes on. The outcome then
    // stays unset, so the caller's own check of the result still has something to catch.
    ASSERT_TRUE(target.write(bytes.data(), bytes.size()));
  }
  // This assigns the count and does not add to it. A test that wrote data earlier has to set bytes
  // again after calling this helper.
  target.outcome().bytes = bytes.size();
  target.outcome().completed = true;
  target.outcome().ended = true;
  target.close();
}

TEST(DownloadTargetTest, ARefusedDownloadLeavesTheExistingFileAsItWas) {
  TempDir dir;
  const std::string path = dir.file("keep.txt");
  writeFile(path, "precious");
  // The four replies share one file, so damage done by an earlier refusal would still show in the
  // later rounds. Reply 0 is what these tests pass when the control connection gave no answer.
  for (int reply : {550, 450, 425, 0}) {
    DownloadTarget target(path);
    target.outcome().ended = true;  // the data channel closed with nothing
    target.outcome().completed = true;
    // Only 550 with no data received means that the file is missing. The same 550 after bytes have
    // arrived is expected as kFileReadError in the tests further down.
    EXPECT_EQ(finished(target, reply), reply == 550 ? host::kFileNotFound : host::kFileReadError) << reply;
    EXPECT_EQ(readFile(path), "precious") << reply;
  }
}

TEST(DownloadTargetTest, AConfirmedDownloadWritesEveryByte) {
  TempDir dir;
  // The sizes are 0, 1 and 70000 bytes, the last being more than 64 KiB in a single write.
  for (const std::string& content : {std::string(), std::string("x"), std::string(70000, 'z')}) {
    for (int reply : {226, 250}) {
      const std::string path = dir.file("out" + std::to_string(content.size()));
      // The old text is 24 bytes long, more than the empty and the one-byte content, so a target
      // that overwrote without truncating would leave a visible tail.
      writeFile(path, "old content that must go");
      DownloadTarget target(path);
      target.beginTransfer();
      endedCleanly(target, content);
      EXPECT_EQ(finished(target, reply), host::kFileOk);
      EXPECT_EQ(readFile(path), content);
    }
  }
}

TEST(DownloadTargetTest, AnEmptyDownloadCreatesTheFileOnlyOnConfirmation) {
  TempDir dir;
  const std::string path = dir.file("empty.bin");
  {
    // The target lives in its own block so that the checks after it run once the destructor is
    // done. The confirmed file has to outlast the object that made it.
    DownloadTarget target(path);
    endedCleanly(target, "");
    EXPECT_FALSE(exists(path));  // neither 150 nor a byte yet
    EXPECT_EQ(finished(target, 226), host::kFileOk);
  }
  EXPECT_TRUE(exists(path));
  EXPECT_EQ(readFile(path), "");
}

TEST(DownloadTargetTest, DataThatComesBeforeThe150IsKeptForTheFile) {
  TempDir dir;
  const std::string path = dir.file("early.bin");
  writeFile(path, "old");
  DownloadTarget target(path);
  // The write succeeds although beginTransfer has not been called, so the target must take data in
  // either order of the two connections.
  ASSERT_TRUE(target.write("new", 3));
  EXPECT_TRUE(target.beginTransfer());  // the late 150 must not empty it again
  endedCleanly(target, "");
  // endedCleanly was given no bytes and has just set the count to 0. The three bytes written
  // earlier are put back here, before finish looks at the outcome.
  target.outcome().bytes = 3;
  EXPECT_EQ(finished(target, 226), host::kFileOk);
  EXPECT_EQ(readFile(path), "new");
}

TEST(DownloadTargetTest, DataBeforeARefusalLeavesTheExistingFileAsItWas) {
  TempDir dir;
  const std::string path = dir.file("keep.txt");
  writeFile(path, "precious");
  for (int reply : {550, 425, 0}) {
    DownloadTarget target(path);
    // Taking the data must not touch the existing file, because without beginTransfer and a
    // confirming reply the bytes may belong to nothing.
    ASSERT_TRUE(target.write("not the file", 12));
    target.outcome().bytes = 12;
    target.outcome().ended = target.outcome().completed = true;
    target.close();
    // Only the absence of success is checked here. Which error each refusal gives after early data
    // is left to other tests.
    EXPECT_NE(finished(target, reply), host::kFileOk) << reply;
    EXPECT_EQ(readFile(path), "precious") << reply;
  }
}

TEST(DownloadTargetTest, MegabytesBeforeThe150AreKeptAndARefusalStillLeavesTheFile) {
  TempDir dir;
  const std::string path = dir.file("keep.txt");
  const std::string early(6 * 1024 * 1024, 'e');
  for (int reply : {226, 550}) {
    writeFile(path, "precious");
    DownloadTarget target(path);
    // 6 MiB in blocks of 64 KiB makes 96 writes with no remainder, so reading a full block at each
    // offset stays inside the string.
    for (size_t offset = 0; offset < early.size(); offset += 64 * 1024)
      ASSERT_TRUE(target.write(early.data() + offset, 64 * 1024)) << offset;
    // In the refused round the transfer never begins, so all 6 MiB have to be dropped again.
    if (reply == 226) target.beginTransfer();
    target.outcome().bytes = early.size();
    target.outcome().ended = target.outcome().completed = true;
    // No close call comes first in this test, so finish has to cope with a target that was not
    // closed by its caller. The 550 gives a read error here and not kFileNotFound, since data did
    // arrive.
    EXPECT_EQ(finished(target, reply), reply == 226 ? host::kFileOk : host::kFileReadError);
    // The strings are compared inside EXPECT_TRUE because a failing EXPECT_EQ would print
    // megabytes of content.
    EXPECT_TRUE(readFile(path) == (reply == 226 ? early : std::string("precious"))) << reply;
    // The target is still alive at this point, so finish itself must have removed any working file
    // beside keep.txt, without waiting for the destructor.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"keep.txt"}) << reply;
  }
}

TEST(DownloadTargetTest, FailuresNeverReportSuccess) {
  TempDir dir;
  // The four flags are copied into the outcome and reply goes to finish. Each row breaks at least
  // one condition of success: a 2xx reply, a completed and ended data channel, and no cancel or
  // network failure.
  struct Case {
    const char* what;
    bool completed;
    bool cancelled;
    bool networkFailed;
    bool ended;
    int reply;
    int expected;
  };
  // The rows also fix the precedence. A cancel wins over 226 even when completed is true, and a
  // network failure or a channel that never ended turns 226 into a read error.
  const Case cases[] = {
      {"cancelled, then 426 and 226", false, true, false, true, 226, host::kFileUserAbort},
      {"cancelled at the last report", true, true, false, true, 226, host::kFileUserAbort},
      {"broken data connection, server still says 226", false, false, true, true, 226, host::kFileReadError},
      {"server gave up after starting", true, false, false, true, 426, host::kFileReadError},
      {"451 local error at the server", true, false, false, true, 451, host::kFileReadError},
      {"control connection lost", true, false, false, true, 0, host::kFileReadError},
      {"data channel never ended", false, false, false, false, 226, host::kFileReadError},
  };
  for (const Case& c : cases) {
    DownloadTarget target(dir.file("f"));
    target.beginTransfer();
    target.write("abc", 3);
    target.close();
    target.outcome().bytes = 3;
    target.outcome().completed = c.completed;
    target.outcome().cancelled = c.cancelled;
    target.outcome().networkFailed = c.networkFailed;
    target.outcome().ended = c.ended;
    EXPECT_EQ(finished(target, c.reply), c.expected) << c.what;
  }
}

TEST(DownloadTargetTest, AnUnwritablePathIsAWriteError) {
  TempDir dir;
  // The parent directory does not exist, so neither the file itself nor a working file next to it
  // can be created.
  const std::string path = dir.file("no-such-dir/file");
  {
    DownloadTarget target(path);
    EXPECT_FALSE(target.beginTransfer());
    EXPECT_FALSE(target.write("a", 1));
    // The target sets this flag itself when the local side fails. The test sets only the network
    // side, in the next statement.
    EXPECT_TRUE(target.outcome().localFailed);
    // The network side is reported as perfect, so only the remembered local failure can turn the
    // 226 into an error.
    target.outcome().ended = target.outcome().completed = true;
    EXPECT_EQ(finished(target, 226), host::kFileWriteError);
  }
  {
    // Nothing arrived and the server confirmed: the empty file cannot be made.
    DownloadTarget target(path);
    // Neither beginTransfer nor write was called, so the first attempt to create the file comes
    // inside finish, and its failure has to reach the result as well.
    target.outcome().ended = target.outcome().completed = true;
    EXPECT_EQ(finished(target, 226), host::kFileWriteError);
  }
}

// A disk that fills up: the file-size limit makes the write fail as a full
// disk does, with the old file intact and no new one left.
TEST(DownloadTargetTest, AFullDiskIsAWriteErrorAndKeepsTheOldFile) {
  TempDir dir;
  const std::string path = dir.file("keep.txt");
  writeFile(path, "precious");
  DownloadTarget target(path);
  target.beginTransfer();
  // 300 KiB against a limit of 64 KiB: the write cannot fit, whatever part of it gets through
  // before the failure.
  const std::string block(300 * 1024, 'x');
  bool written;
  {
    // The limit covers only the write and the close. By the time finish runs there is room again,
    // so the earlier failure must have been remembered and not merely be met a second time.
    FileSizeLimit limit(64 * 1024);
    written = target.write(block.data(), block.size());
    // Closing under the limit matters too, since bytes that are flushed only on close would meet
    // it there.
    target.close();
  }
  EXPECT_FALSE(written);
  // The error number has to survive close, so that it can still be read when the result is made.
  EXPECT_NE(target.error(), 0);
  target.outcome().ended = target.outcome().completed = true;
  EXPECT_EQ(finished(target, 226), host::kFileWriteError);
  EXPECT_EQ(readFile(path), "precious");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"keep.txt"});
}

// How a download that failed after the server began it ends, for an
// overwrite of an existing file.
struct OverwriteFault {
  const char* what;
  bool cancelled;
  bool networkFailed;
  bool ended;
  int reply;
  int expected;
};

TEST(DownloadTargetTest, AFailedOverwriteKeepsTheOldFileAndRemovesTheNewOne) {
  const OverwriteFault faults[] = {
      {"cancelled, then 426 and 226", true, false, true, 226, host::kFileUserAbort},
      {"broken data connection", false, true, true, 226, host::kFileReadError},
      {"server gave up with 426", false, false, true, 426, host::kFileReadError},
      {"451 local error at the server", false, false, true, 451, host::kFileReadError},
      {"control connection lost", false, false, true, 0, host::kFileReadError},
      {"data channel never ended", false, false, false, 226, host::kFileReadError},
  };
  for (const OverwriteFault& f : faults) {
    // Each row gets a fresh directory, so a leftover in the listing belongs to that row alone.
    TempDir dir;
    const std::string path = dir.file("keep.txt");
    writeFile(path, "precious");
    {
      DownloadTarget target(path);
      ASSERT_TRUE(target.beginTransfer());
      ASSERT_TRUE(target.write("half a new file", 15));
      target.close();
      target.outcome().bytes = 15;
      // Every row without a network failure counts as completed, including the cancelled one.
      // There, cancelled has to win over both completed and the 226.
      target.outcome().completed = !f.networkFailed;
      target.outcome().cancelled = f.cancelled;
      target.outcome().networkFailed = f.networkFailed;
      target.outcome().ended = f.ended;
      EXPECT_EQ(finished(target, f.reply), f.expected) << f.what;
    }
    // These checks run after the target is destroyed, so they cover what finish and the destructor
    // leave behind together.
    EXPECT_EQ(readFile(path), "precious") << f.what;
    EXPECT_EQ(dir.names(), std::vector<std::string>{"keep.txt"}) << f.what;
  }
  {
    // Destroyed before the exchange decided (the session went away).
    TempDir dir;
    const std::string path = dir.file("keep.txt");
    writeFile(path, "precious");
    {
      DownloadTarget target(path);
      // finish is never called here. The destructor alone has to drop the four new bytes and leave
      // the old file in place.
      target.beginTransfer();
      target.write("half", 4);
    }
    EXPECT_EQ(readFile(path), "precious");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"keep.txt"});
  }
}

TEST(DownloadTargetTest, AnOverwriteReplacesTheContentAndKeepsThePermissions) {
  TempDir dir;
  const std::string path = dir.file("keep.txt");
  writeFile(path, "old");
  // 0640 differs from 0644, which a new file commonly gets under a umask of 022, so the mode has
  // to be carried over from the old file to pass.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  DownloadTarget target(path);
  target.beginTransfer();
  endedCleanly(target, "new content");
  EXPECT_EQ(finished(target, 226), host::kFileOk);
  EXPECT_EQ(readFile(path), "new content");
  struct stat info;
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The mask removes the file type bits and keeps the permission bits with setuid, setgid and
  // sticky, so an extra special bit would fail the comparison as well.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"keep.txt"});
}

// A link at the target (dangling, or to another file) is replaced by the
// downloaded file: nothing is ever written where the link points.
TEST(DownloadTargetTest, ALinkAtTheTargetIsReplacedNeverWrittenThrough) {
  TempDir dir;
  writeFile(dir.file("victim"), "not yours");
  for (const std::string& pointsTo : {dir.file("elsewhere"), dir.file("victim")}) {
    const std::string path = dir.file("link");
    // symlink fails if the name is taken, and after the first round it is: the download has put a
    // regular file there. In the first round there is nothing to remove and the failure does no
    // harm.
    std::remove(path.c_str());
    ASSERT_EQ(::symlink(pointsTo.c_str(), path.c_str()), 0);
    DownloadTarget target(path);
    target.beginTransfer();
    endedCleanly(target, "downloaded");
    EXPECT_EQ(finished(target, 226), host::kFileOk) << pointsTo;
    struct stat info;
    // lstat looks at the entry itself. stat would follow a link that was still there and report
    // the regular file behind it.
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode)) << pointsTo;
    EXPECT_EQ(readFile(path), "downloaded");
    // The first round points at this missing name, so a write through the dangling link would have
    // created it.
    EXPECT_FALSE(exists(dir.file("elsewhere")));
    EXPECT_EQ(readFile(dir.file("victim")), "not yours");
  }
}

TEST(DownloadTargetTest, AResumedDownloadAppendsInPlace) {
  TempDir dir;
  const std::string path = dir.file("part.bin");
  {
    writeFile(path, "abc");
    // Append mode works on the existing file: "abc" followed by "def" must give "abcdef", where
    // the default mode would leave only "def".
    DownloadTarget target(path, DownloadTarget::Mode::kAppend);
    target.beginTransfer();
    endedCleanly(target, "def");
    EXPECT_EQ(finished(target, 226), host::kFileOk);
    EXPECT_EQ(readFile(path), "abcdef");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"part.bin"});
  }
  {
    // Bytes of a transfer the server then refused are cut off again.
    writeFile(path, "abc");
    // beginTransfer is not called in this case. The refused "junk" has to go while the original
    // three bytes stay, so the target must know the length it started from.
    DownloadTarget target(path, DownloadTarget::Mode::kAppend);
    ASSERT_TRUE(target.write("junk", 4));
    target.outcome().bytes = 4;
    target.outcome().ended = target.outcome().completed = true;
    target.close();
    EXPECT_EQ(finished(target, 550), host::kFileReadError);
    EXPECT_EQ(readFile(path), "abc");
  }
  {
    // A transfer that began and broke keeps what arrived, for the next resume.
    writeFile(path, "abc");
    DownloadTarget target(path, DownloadTarget::Mode::kAppend);
    // Unlike an overwrite, which throws a broken transfer away, a resume that has begun keeps its
    // partial data: "abc" and "de" remain as "abcde" despite the 426.
    target.beginTransfer();
    ASSERT_TRUE(target.write("de", 2));
    target.outcome().networkFailed = target.outcome().ended = true;
    EXPECT_EQ(finished(target, 426), host::kFileReadError);
    EXPECT_EQ(readFile(path), "abcde");
  }
  {
    // A link is not resumed into.
    writeFile(dir.file("victim"), "not yours");
    const std::string link = dir.file("link");
    ASSERT_EQ(::symlink(dir.file("victim").c_str(), link.c_str()), 0);
    DownloadTarget target(link, DownloadTarget::Mode::kAppend);
    // In append mode writing in place would change the file behind the link, so the target refuses
    // it. The default mode may accept a link because it replaces the entry.
    EXPECT_FALSE(target.beginTransfer());
    EXPECT_FALSE(target.write("x", 1));
    target.outcome().ended = target.outcome().completed = true;
    EXPECT_EQ(finished(target, 226), host::kFileWriteError);
    EXPECT_EQ(readFile(dir.file("victim")), "not yours");
  }
}

TEST(UploadSourceTest, AMissingFileIsAReadErrorBeforeAnythingIsSent) {
  TempDir dir;
  UploadSource source(dir.file("missing"));
  EXPECT_FALSE(source.open());
  // Even a 226 cannot make up for a file that was never opened, and the fault is a read error
  // because the local file is the source.
  EXPECT_EQ(finished(source, 226), host::kFileReadError);
}

TEST(UploadSourceTest, ReadsTheWholeFileInBlocks) {
  TempDir dir;
  const std::string path = dir.file("in");
  // One byte more than the 16384-byte block, so the reads return 16384, then 1, then 0 for the end
  // of the file.
  writeFile(path, std::string(16385, 'q'));
  UploadSource source(path);
  ASSERT_TRUE(source.open());
  EXPECT_EQ(source.size(), 16385u);
  char block[16384];
  EXPECT_EQ(source.read(block, sizeof block), 16384);
  EXPECT_EQ(source.read(block, sizeof block), 1);
  EXPECT_EQ(source.read(block, sizeof block), 0);
}

TEST(UploadSourceTest, OnlyAConfirmedCompleteUploadSucceeds) {
  struct Case {
    const char* what;
    bool completed;
    bool cancelled;
    bool networkFailed;
    bool localFailed;
    int reply;
    int expected;
  };
  // Server refusals, a failed send and a lost control connection all count as write errors, since
  // the remote file was not stored. kFileReadError is kept for a fault in reading the local file,
  // and a cancel wins over a 226.
  const Case cases[] = {
      {"226 after the whole file", true, false, false, false, 226, host::kFileOk},
      {"250 after the whole file", true, false, false, false, 250, host::kFileOk},
      {"refused STOR", false, false, false, false, 553, host::kFileWriteError},
      {"disk full at the server", true, false, false, false, 452, host::kFileWriteError},
      {"quota", true, false, false, false, 552, host::kFileWriteError},
      {"local error at the server", true, false, false, false, 451, host::kFileWriteError},
      {"send failed, server still says 226", false, false, true, false, 226, host::kFileWriteError},
      {"cancelled", false, true, false, false, 226, host::kFileUserAbort},
      {"local read error", false, false, false, true, 226, host::kFileReadError},
      {"control connection lost", true, false, false, false, 0, host::kFileWriteError},
  };
  TempDir dir;
  writeFile(dir.file("f"), "abc");
  for (const Case& c : cases) {
    UploadSource source(dir.file("f"));
    ASSERT_TRUE(source.open());
    // The outcome is filled in by hand and nothing is read from the source, so the rows test only
    // how the flags and the reply are judged.
    source.outcome().ended = true;
    source.outcome().completed = c.completed;
    source.outcome().cancelled = c.cancelled;
    source.outcome().networkFailed = c.networkFailed;
    source.outcome().localFailed = c.localFailed;
    EXPECT_EQ(finished(source, c.reply), c.expected) << c.what;
  }
}

}  // namespace
