// A save must never cost the old file: crashes, closed files and
// directories, links and owners.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "connections/connections_file_replace.h"
#include "tests/connections/connections_fixture.h"

namespace {

// The structure starts zeroed, so a failed stat gives zeros instead of random memory, and
// comparisons stay repeatable.
struct stat statOf(const std::string& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info;
}

// SIGKILL cannot be caught, so no destructor or handler gets to tidy up, much as in a sudden
// crash.
void killBeforeRename(const std::string&) { ::raise(SIGKILL); }

TEST_F(ConnectionsFileTest, CrashBetweenWriteAndRenameLeavesTheOldFileWhole) {
  const std::string file = path("user.xml");
  ASSERT_TRUE(saveConnections({record("OLD", "old-pw", false)}, "", file));
  const std::string before = readFile(file);

  // The statement runs in a child process, so the hook never takes effect in the parent and needs
  // no reset. A save that did not reach the hook would end the child in another way and fail the
  // check.
  EXPECT_EXIT(
      {
        connections_file::testing::setBeforeRenameHook(killBeforeRename);
        saveConnections({record("NEW", "new-pw", false)}, "", file);
      },
      ::testing::KilledBySignal(SIGKILL), "");

  EXPECT_EQ(readFile(file), before);
  // The old password must still decode, so the interrupted save may not have spoiled the key
  // either.
  EXPECT_EQ(loadDescribed({file}), "OLD|OLD.example|21|user-OLD|old-pw|NONE|false\n");
  // The new content had been written completely, beside the file.
  int leftovers = 0;
  // The temporary file carries a leading dot and the target's name, and rfind from position 0
  // tests for that prefix. It lies in the target's own directory, which keeps the rename within
  // one file system.
  for (const auto& entry : std::filesystem::directory_iterator(mDirectory))
    if (entry.path().filename().string().rfind(".user.xml.", 0) == 0) {
      ++leftovers;
      EXPECT_NE(readFile(entry.path().string()).find("session=\"NEW\""), std::string::npos);
    }
  EXPECT_EQ(leftovers, 1);
}

TEST_F(ConnectionsFileTest, UnwritableGlobalFileLeavesItUnchangedAndTheUserFileWritten) {
  const std::string global = path("global/kestrel_connections.xml");
  const std::string user = path("user/kestrel_connections.xml");
  ::mkdir(path("global").c_str(), 0755);
  ::mkdir(path("user").c_str(), 0700);
  ASSERT_EQ(::chown(path("user").c_str(), unprivilegedUid(), unprivilegedGid()) == 0 || ::geteuid() != 0, true);
  // Done before the directory is closed, so that there is an old global file to protect.
  ASSERT_TRUE(saveConnections({record("G0", "g0", true)}, global, ""));
  const std::string before = readFile(global);
  ::chmod(global.c_str(), 0444);
  ::chmod(path("global").c_str(), 0555);

  std::string failure = runUnprivileged([&]() -> std::string {
    // One call carries a record for each file, and failing on the global file must not stop the
    // user file from being written.
    bool saved = saveConnections({record("G1", "g1", true), record("U1", "u1", false)}, global, user);
    if (saved) return "reported success";
    if (errors().size() != 1 || errors()[0].find(global) == std::string::npos) return "no error line for the file";
    std::string read = loadDescribed({user});
    if (read != "U1|U1.example|21|user-U1|u1|NONE|false\n") return "user file holds: " + read;
    return "";
  });
  EXPECT_EQ(failure, "");
  EXPECT_EQ(readFile(global), before);
}

TEST_F(ConnectionsFileTest, ClosedDirectoryButWritableFileIsWrittenInPlace) {
  const std::string global = path("global/kestrel_connections.xml");
  ::mkdir(path("global").c_str(), 0755);
  ASSERT_TRUE(saveConnections({record("G0", "g0", true)}, global, ""));
  ::chmod(global.c_str(), 0666);
  ::chmod(path("global").c_str(), 0555);
  // Taken after the mode changes, so later differences can only come from the save.
  const struct stat before = statOf(global);

  std::string failure = runUnprivileged([&]() -> std::string {
    if (!saveConnections({record("G1", "g1", true)}, global, "")) return "not saved";
    std::string read = loadDescribed({global});
    return read == "G1|G1.example|21|user-G1|g1|NONE|true\n" ? "" : "global file holds: " + read;
  });
  EXPECT_EQ(failure, "");
  const struct stat after = statOf(global);
  // A rename would bring in a new inode. The same number proves that the content was written into
  // the existing file, the one way left when the directory accepts no new entries.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_uid, before.st_uid);
}

TEST_F(ConnectionsFileTest, FollowsALinkAndKeepsTheTargetsModeAndOwner) {
  ::mkdir(path("real").c_str(), 0755);
  const std::string target = path("real/kestrel_connections.xml");
  writeFile(target, "<connections />");
  ::chmod(target.c_str(), 0640);
  const bool root = ::geteuid() == 0;
  // Only root may give a file away, so ownership is changed and checked just in that case.
  if (root) {
    ASSERT_EQ(::chown(target.c_str(), unprivilegedUid(), unprivilegedGid()), 0);
  }
  const std::string link = path("kestrel_connections.xml");
  // The link is relative and resolves from its own directory, not from the process's working
  // directory.
  ASSERT_EQ(::symlink("real/kestrel_connections.xml", link.c_str()), 0);

  ASSERT_TRUE(saveConnections({record("U", "pw", false)}, "", link));

  struct stat info;
  // lstat looks at the link itself; stat would follow it and could not tell whether the save had
  // replaced it with a plain file.
  ASSERT_EQ(::lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  info = statOf(target);
  // A newly created user file gets 0600, so 0640 here shows that the mode was carried over from
  // the old target.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(info.st_uid, unprivilegedUid());
  }
  EXPECT_EQ(loadDescribed({link}), "U|U.example|21|user-U|pw|NONE|false\n");
}

}  // namespace
