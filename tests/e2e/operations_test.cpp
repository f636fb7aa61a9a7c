// The whole set of host operations through the exports, against one real
// server per connection type (each server kind serves two of the types), with
// every effect checked on the server's disk.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "tests/e2e/plugin_with_server.h"

namespace kestrel::e2e {
namespace {

using test::FtpServerKind;

constexpr int kStatusStart = 0, kStatusEnd = 1;
constexpr int kOpDelete = 8;

int logins() {
  int count = 0;
  for (const LogLine& line : HostRecord::instance().lines()) count += line.text == "PASS *******";
  return count;
}

int questions(int type) {
  int count = 0;
  for (const Request& request : HostRecord::instance().requests()) count += request.type == type;
  return count;
}

using Operations = PluginWithServer;

TEST_P(Operations, SessionsFollowTheConnectionThePathNames) {
  mServer->makeDir("dir/inner");

  LoadedPlugin::Listing root = mPlugin->list(hostPath({}));
  ASSERT_TRUE(root.ok);
  EXPECT_EQ(root.names(), (std::vector<std::string>{"A", "B", "Down", "Ask", "Connections", "Quick connect"}));
  EXPECT_TRUE(root.records[0].dwFileAttributes & host::kAttrDirectory);
  EXPECT_FALSE(root.records[4].dwFileAttributes & host::kAttrDirectory);  // the editor entry is a file
  EXPECT_EQ(logins(), 0) << "the root must not connect";

  ASSERT_TRUE(mPlugin->list(onA()).ok);
  EXPECT_EQ(logins(), 1);
  const int connectsAfterA = record().count(host::kMsgConnect);
  LoadedPlugin::Listing dir = mPlugin->list(onA("dir"));
  ASSERT_TRUE(dir.ok);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"inner"});
  // A path inside the same connection, with the trailing separator of a
  // recursive walk too: the session is reused.
  ASSERT_TRUE(mPlugin->list(onA("dir") + "/").ok);
  EXPECT_EQ(logins(), 1);
  EXPECT_EQ(record().count(host::kMsgConnect), connectsAfterA);

  ASSERT_TRUE(mPlugin->list(on("B", "dir")).ok);
  EXPECT_EQ(logins(), 2) << "another connection's name opens a new session";
  EXPECT_GT(record().count(host::kMsgConnect), connectsAfterA);
  EXPECT_TRUE(record().logged("B", host::kMsgDetails));
  if (usesTls(GetParam().type)) {
    // A and B reach the same server: Accept for A lets B in too.
    EXPECT_EQ(questions(host::kRequestMsgYesNo), 1);
    EXPECT_TRUE(record().logged("accepted earlier for this server"));
  }

  // Unreachable, and no such connection: no handle, last error 0, the
  // host log says why.
  for (const std::string& broken : {on("Down"), on("Down", "dir"), on("Nobody")}) {
    record().clear();
    LoadedPlugin::Listing failed = mPlugin->list(broken);
    EXPECT_FALSE(failed.ok) << broken;
    EXPECT_EQ(failed.lastError, 0) << broken;
    EXPECT_TRUE(record().logged("Connection failed!")) << broken;
  }
  // Each connection keeps its session: back on A and B, nobody logs in.
  record().clear();
  ASSERT_TRUE(mPlugin->list(onA()).ok);
  ASSERT_TRUE(mPlugin->list(on("B")).ok);
  EXPECT_EQ(logins(), 0);
  EXPECT_TRUE(record().requests().empty());
}

TEST_P(Operations, ChangeRootTogglesAndIsNeverAServerFile) {
  mServer->putFile("keep.txt", "keep");
  const std::string changeRoot = onA("<change Root>");
  LoadedPlugin::Listing top = mPlugin->list(onA());
  ASSERT_TRUE(top.ok);
  EXPECT_EQ(top.names(), (std::vector<std::string>{"<change Root>", "keep.txt"}));
  EXPECT_TRUE(top.records[0].dwFileAttributes & host::kAttrDirectory);
  // A recursive copy or delete of the whole connection walks "/A/": only
  // the server's entries, or the copy would create a "<change Root>" folder.
  EXPECT_EQ(mPlugin->list(onA() + "/").names(), std::vector<std::string>{"keep.txt"});

  // The fixtures chroot the user, so the server's "/" is its start
  // directory: there is no other root, and the entry says so and lists
  // nothing (the toggle itself is the dispatcher test's).
  record().clear();
  LoadedPlugin::Listing on = mPlugin->list(changeRoot);
  EXPECT_FALSE(on.ok);
  EXPECT_EQ(on.lastError, 18);
  EXPECT_TRUE(record().logged("A starts at the server's root \"/\" already")) << record().dump();
  EXPECT_FALSE(record().logged("Now at the server's root"));
  LoadedPlugin::Listing again = mPlugin->list(onA());
  ASSERT_TRUE(again.ok);
  EXPECT_EQ(again.names(), top.names());
  EXPECT_NE(again.records[0].ftLastWriteTime.dwHighDateTime, 0xFFFFFFFFu) << "no 9999-12-31 on <change Root>";

  // A recursive walk into it lists nothing; file operations on it fail
  // without reaching the server.
  LoadedPlugin::Listing walk = mPlugin->list(changeRoot + "/");
  EXPECT_FALSE(walk.ok);
  EXPECT_NE(walk.lastError, 234);
  EXPECT_EQ(mPlugin->deleteFile(changeRoot), 0);
  EXPECT_EQ(mPlugin->removeDir(changeRoot), 0);
  EXPECT_EQ(mPlugin->mkDir(changeRoot + "/x"), 0);
  EXPECT_NE(mPlugin->getFile(changeRoot, local("cr"), 0), host::kFileOk);
  EXPECT_FALSE(exists(local("cr")));
  EXPECT_NE(mPlugin->renMov(changeRoot, onA("renamed"), 1, 0), host::kFileOk);
  EXPECT_EQ(readFile(served("keep.txt")), "keep");
  EXPECT_FALSE(exists(served("renamed")));
  EXPECT_FALSE(exists(served("x")));
}

TEST_P(Operations, DownloadsByteForByteWithTheHostsCopyFlags) {
  for (size_t size : {size_t(0), size_t(1), size_t(16384), size_t(16385), size_t(3 * 1024 * 1024 + 5)}) {
    SCOPED_TRACE("size " + std::to_string(size));
    const std::string name = "f" + std::to_string(size) + ".bin";
    const std::string content = patterned(size);
    mServer->putFile(name, content);
    host::RemoteInfo info{};
    info.SizeLow = static_cast<uint32_t>(size);
    record().clear();
    ASSERT_EQ(mPlugin->getFile(onA(name), local(name), 0, &info), host::kFileOk);
    EXPECT_EQ(readFile(local(name)), content);
    std::vector<Progress> progress = record().progress();
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().percent, 100);
    if (size > 1024 * 1024) {
      bool between = false;
      for (const Progress& p : progress) between = between || (p.percent > 0 && p.percent < 100);
      EXPECT_TRUE(between) << "a known size gives progress on the way";
    }
  }

  // Flags onto an existing local file: 1 unless overwrite or resume was
  // asked for. A local file longer than the listed one is no part of it: a
  // resume downloads it whole.
  const std::string content = patterned(5000);
  mServer->putFile("flags.bin", content);
  host::RemoteInfo listed{};
  listed.SizeLow = static_cast<uint32_t>(content.size());
  const std::string older = "an older and much longer local file " + std::string(9000, 'x');
  struct Case {
    int flags;
    int result;
  };
  for (Case c : {Case{0, host::kFileExists}, Case{host::kCopyMove, host::kFileExists},
                 Case{host::kCopyOverwrite, host::kFileOk},
                 Case{host::kCopyOverwrite | host::kCopyMove, host::kFileOk},
                 Case{host::kCopyResume, host::kFileOk}}) {
    SCOPED_TRACE("flags " + std::to_string(c.flags));
    writeFile(local("flags.bin"), older);
    EXPECT_EQ(mPlugin->getFile(onA("flags.bin"), local("flags.bin"), c.flags, &listed), c.result);
    EXPECT_EQ(readFile(local("flags.bin")), c.result == host::kFileOk ? content : older);
    EXPECT_TRUE(exists(served("flags.bin"))) << "the host, not the plugin, deletes a moved original";
  }
  // A resume continues a part of the file in place.
  writeFile(local("flags.bin"), content.substr(0, 1234));
  EXPECT_EQ(mPlugin->getFile(onA("flags.bin"), local("flags.bin"), host::kCopyResume, &listed), host::kFileOk);
  EXPECT_EQ(readFile(local("flags.bin")), content);
  EXPECT_TRUE(record().logged("REST 1234")) << record().dump();

  EXPECT_NE(mPlugin->getFile(onA("missing.bin"), local("missing.bin"), 0), host::kFileOk);
  EXPECT_NE(mPlugin->getFile(onA(), local("connection"), 0), host::kFileOk);
  EXPECT_EQ(mPlugin->getFile(on("Down", "f1.bin"), local("down.bin"), 0), host::kFileReadError);
}

TEST_P(Operations, UploadsByteForByteAndNeverReplaceUnasked) {
  for (size_t size : {size_t(0), size_t(1), size_t(16384), size_t(16385), size_t(3 * 1024 * 1024 + 5)}) {
    SCOPED_TRACE("size " + std::to_string(size));
    const std::string name = "u" + std::to_string(size) + ".bin";
    const std::string content = patterned(size + 3).substr(3);
    writeFile(local(name), content);
    record().clear();
    ASSERT_EQ(mPlugin->putFile(local(name), onA(name), 0), host::kFileOk);
    EXPECT_EQ(readFile(served(name)), content);
    std::vector<Progress> progress = record().progress();
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().percent, 100);
  }

  const std::string remote = "the remote file, longer than the new one " + std::string(7000, 'r');
  const std::string newer = "the new local content";
  writeFile(local("new.txt"), newer);
  struct Case {
    int flags;
    int result;
  };
  for (Case c : {Case{0, host::kFileExists}, Case{host::kCopyMove, host::kFileExists},
                 Case{host::kCopyOverwrite, host::kFileOk},
                 Case{host::kCopyOverwrite | host::kCopyMove, host::kFileOk}}) {
    SCOPED_TRACE("flags " + std::to_string(c.flags));
    mServer->putFile("target.txt", remote);
    EXPECT_EQ(mPlugin->putFile(local("new.txt"), onA("target.txt"), c.flags), c.result);
    EXPECT_EQ(readFile(served("target.txt")), c.result == host::kFileOk ? newer : remote);
    EXPECT_EQ(readFile(local("new.txt")), newer) << "the host, not the plugin, deletes a moved original";
  }

  mServer->makeDir("sub");
  ASSERT_EQ(mPlugin->putFile(local("new.txt"), onA("sub/moved.txt"), host::kCopyMove), host::kFileOk);
  EXPECT_EQ(readFile(served("sub/moved.txt")), newer);

  EXPECT_NE(mPlugin->putFile(local("no-such-file"), onA("nothing.txt"), 0), host::kFileOk);
  EXPECT_FALSE(exists(served("nothing.txt")));
  EXPECT_NE(mPlugin->putFile(local("new.txt"), onA("no-such-dir/x.txt"), 0), host::kFileOk);
  EXPECT_EQ(mPlugin->putFile(local("new.txt"), on("Down", "x.txt"), 0), host::kFileWriteError);
}

TEST_P(Operations, DirectoriesDeletesAndRenamesChangeTheServersDisk) {
  EXPECT_EQ(mPlugin->mkDir(onA("made")), 1);
  struct stat info;
  ASSERT_EQ(::stat(served("made").c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(mPlugin->mkDir(onA("made")), 0) << "exists already";
  EXPECT_EQ(mPlugin->mkDir(onA()), 0) << "a connection is not made on the server";
  EXPECT_EQ(mPlugin->removeDir(onA("made")), 1);
  EXPECT_FALSE(exists(served("made")));
  EXPECT_EQ(mPlugin->removeDir(onA("made")), 0);

  mServer->putFile("full/file.txt", "x");
  EXPECT_EQ(mPlugin->removeDir(onA("full")), 0) << "not empty";
  EXPECT_TRUE(exists(served("full/file.txt")));
  EXPECT_EQ(mPlugin->deleteFile(onA("full/file.txt")), 1);
  EXPECT_FALSE(exists(served("full/file.txt")));
  EXPECT_EQ(mPlugin->deleteFile(onA("full/file.txt")), 0);
  EXPECT_EQ(mPlugin->removeDir(onA("full") + "/"), 1) << "a recursive walk names it with a separator";
  EXPECT_FALSE(exists(served("full")));

  // Rename and move inside one connection.
  mServer->putFile("old.txt", "old content");
  mServer->makeDir("into");
  EXPECT_EQ(mPlugin->renMov(onA("old.txt"), onA("new.txt"), 1, 0), host::kFileOk);
  EXPECT_FALSE(exists(served("old.txt")));
  EXPECT_EQ(readFile(served("new.txt")), "old content");
  EXPECT_EQ(mPlugin->renMov(onA("new.txt"), onA("into/new.txt"), 1, 0), host::kFileOk);
  EXPECT_EQ(readFile(served("into/new.txt")), "old content");

  // Onto an existing target: 1 without overwrite (nothing changes), a
  // replacement with it.
  mServer->putFile("other.txt", "other content");
  EXPECT_EQ(mPlugin->renMov(onA("other.txt"), onA("into/new.txt"), 1, 0), host::kFileExists);
  EXPECT_EQ(readFile(served("other.txt")), "other content");
  EXPECT_EQ(readFile(served("into/new.txt")), "old content");
  // The host's false flags carry garbage above their lowest byte.
  EXPECT_EQ(mPlugin->renMov(onA("other.txt"), onA("into/new.txt"), 0x24cf4701, 0x24cf4700), host::kFileExists);
  EXPECT_EQ(mPlugin->renMov(onA("other.txt"), onA("into/new.txt"), 1, 1), host::kFileOk);
  EXPECT_FALSE(exists(served("other.txt")));
  EXPECT_EQ(readFile(served("into/new.txt")), "other content");

  // Failures the host must not retry as "exists".
  EXPECT_EQ(mPlugin->renMov(onA("missing.txt"), onA("anything.txt"), 1, 0), host::kFileNotFound);
  EXPECT_EQ(mPlugin->renMov(onA("into/new.txt"), onA("no-dir/x.txt"), 1, 0), host::kFileWriteError);
  EXPECT_EQ(readFile(served("into/new.txt")), "other content");

  // Garbage above a false move flag: a copy, and the original stays.
  EXPECT_EQ(mPlugin->renMov(onA("into/new.txt"), onA("copy.txt"), 0x24cf4700, 0), host::kFileOk);
  EXPECT_EQ(readFile(served("copy.txt")), "other content");
  EXPECT_EQ(readFile(served("into/new.txt")), "other content");

  // A connection onto another one's name: refused, and nothing moves.
  record().clear();
  EXPECT_EQ(mPlugin->renMov(onA(), on("B"), 1, 0), host::kFileWriteError);
  EXPECT_EQ(readFile(served("into/new.txt")), "other content");
}

// F8 on a connection in the root's panel: the host walks into it, deletes
// what the walk found and removes the folder, all inside its delete bracket
// on the root. The record goes; the server keeps every file.
TEST_P(Operations, DeleteStartedAtTheRootRemovesTheRecordAndNoServersFile) {
  mServer->putFile("dir/f.txt", "kept");
  mServer->putFile("top.txt", "kept too");
  ASSERT_TRUE(mPlugin->list(onA()).ok);
  const std::string userFile = mProfileDir + "/user/kestrel_connections.xml";
  ASSERT_NE(readFile(userFile).find("session=\"A\""), std::string::npos);

  record().clear();
  mPlugin->statusInfo(hostPath({}), kStatusStart, kOpDelete);
  LoadedPlugin::Listing walk = mPlugin->list(onA() + "/");
  EXPECT_FALSE(walk.ok);
  EXPECT_EQ(walk.lastError, 18);
  // What a host that walked anyway would send next.
  EXPECT_EQ(mPlugin->deleteFile(onA("top.txt")), 0);
  EXPECT_EQ(mPlugin->deleteFile(onA("dir/f.txt")), 0);
  EXPECT_EQ(mPlugin->removeDir(onA("dir")), 0);
  EXPECT_EQ(mPlugin->removeDir(onA()), 1);
  mPlugin->statusInfo(hostPath({}), kStatusEnd, kOpDelete);
  EXPECT_TRUE(record().logged("never files on a server", host::kMsgImportantError)) << record().dump();
  EXPECT_TRUE(record().logged("The connection A was deleted")) << record().dump();

  EXPECT_EQ(readFile(served("dir/f.txt")), "kept");
  EXPECT_EQ(readFile(served("top.txt")), "kept too");
  EXPECT_EQ(readFile(userFile).find("session=\"A\""), std::string::npos) << readFile(userFile);
  EXPECT_NE(readFile(userFile).find("session=\"B\""), std::string::npos) << readFile(userFile);
  EXPECT_EQ(mPlugin->list(hostPath({})).names(),
            (std::vector<std::string>{"B", "Down", "Ask", "Connections", "Quick connect"}));
  EXPECT_FALSE(mPlugin->list(onA()).ok);

  // Outside the bracket a connection is no folder to remove; the plugin's
  // own entries never go.
  EXPECT_EQ(mPlugin->removeDir(on("B")), 0);
  mPlugin->statusInfo(hostPath({}), kStatusStart, kOpDelete);
  EXPECT_EQ(mPlugin->deleteFile(hostPath({"Connections"})), 0);
  EXPECT_EQ(mPlugin->deleteFile(hostPath({"Quick connect"})), 0);
  mPlugin->statusInfo(hostPath({}), kStatusEnd, kOpDelete);
  EXPECT_EQ(mPlugin->list(hostPath({})).names(),
            (std::vector<std::string>{"B", "Down", "Ask", "Connections", "Quick connect"}));

  // A delete inside a connection opens no such window.
  mPlugin->statusInfo(on("B") + "/", kStatusStart, kOpDelete);
  EXPECT_TRUE(mPlugin->list(on("B") + "/").ok);
  EXPECT_EQ(mPlugin->deleteFile(on("B", "dir/f.txt")), 1);
  EXPECT_EQ(mPlugin->removeDir(on("B", "dir")), 1);
  mPlugin->statusInfo(on("B") + "/", kStatusEnd, kOpDelete);
  EXPECT_FALSE(exists(served("dir")));
}

// F2 on a connection: the record takes the new name under the editor's
// rules, and the connection opens under it.
TEST_P(Operations, RenameAtTheRootRenamesTheRecord) {
  const std::string userFile = mProfileDir + "/user/kestrel_connections.xml";
  ASSERT_TRUE(mPlugin->list(onA()).ok);
  const struct {
    const char* to;
    int result;
  } refused[] = {{"B", host::kFileWriteError},
                 {"Connections", host::kFileWriteError},
                 {"Quick connect", host::kFileWriteError},
                 {"A\\b", host::kFileWriteError}};
  for (const auto& c : refused) {
    record().clear();
    EXPECT_EQ(mPlugin->renMov(onA(), on(c.to), 1, 0), c.result) << c.to;
    EXPECT_TRUE(record().logged("Cannot rename the connection A to", host::kMsgImportantError)) << c.to;
  }
  EXPECT_EQ(mPlugin->renMov(on("Nobody"), on("Somebody"), 1, 0), host::kFileNotFound);
  EXPECT_NE(readFile(userFile).find("session=\"A\""), std::string::npos);

  EXPECT_EQ(mPlugin->renMov(onA(), on("Renamed"), 1, 0), host::kFileOk) << record().dump();
  EXPECT_EQ(readFile(userFile).find("session=\"A\""), std::string::npos) << readFile(userFile);
  EXPECT_NE(readFile(userFile).find("session=\"Renamed\""), std::string::npos) << readFile(userFile);
  EXPECT_EQ(mPlugin->list(hostPath({})).names(),
            (std::vector<std::string>{"Renamed", "B", "Down", "Ask", "Connections", "Quick connect"}));
  mServer->putFile("f.txt", "x");
  LoadedPlugin::Listing renamed = mPlugin->list(on("Renamed"));
  ASSERT_TRUE(renamed.ok) << record().dump();
  EXPECT_NE(renamed.find("f.txt"), nullptr);
  EXPECT_FALSE(mPlugin->list(onA()).ok);
}

TEST_P(Operations, ExecuteVerbs) {
  std::string name = hostPath({"Connections"});
  record().clear();
  EXPECT_EQ(mPlugin->execute(name, "open"), host::kExecSymlink);
  EXPECT_EQ(name, hostPath({}));
  EXPECT_TRUE(record().logged("the connections editor cannot open: no display", host::kMsgImportantError))
      << record().dump();

  name = hostPath({});
  record().clear();
  EXPECT_EQ(mPlugin->execute(name, "properties"), host::kExecOk);
  EXPECT_EQ(name, hostPath({}));
  EXPECT_TRUE(record().logged("the connections editor cannot open"));

  // "open" on a remote file: the host fetches and opens it itself; nothing
  // reaches the server.
  mServer->putFile("f.txt", "line one\nline two\n");
  name = onA("f.txt");
  EXPECT_EQ(mPlugin->execute(name, "open"), host::kExecYourself);
  EXPECT_EQ(name, onA("f.txt"));
  EXPECT_EQ(logins(), 0);

  // The transfer mode before any session is what the next one gets.
  name = onA();
  EXPECT_EQ(mPlugin->execute(name, "MODE A"), host::kExecOk);
  EXPECT_EQ(logins(), 0);
  ASSERT_TRUE(mPlugin->list(onA()).ok);
  EXPECT_TRUE(record().logged("TYPE A"));
  EXPECT_FALSE(record().logged("TYPE I"));
  // With a session it is handed over at once.
  record().clear();
  EXPECT_EQ(mPlugin->execute(name, "MODE I"), host::kExecOk);
  EXPECT_TRUE(record().logged("TYPE I"));
  // Anything else is refused and sends nothing.
  for (const char* verb : {"MODE", "MODE E", "MODE i", "frobnicate"}) {
    record().clear();
    EXPECT_EQ(mPlugin->execute(name, verb), host::kExecError) << verb;
    EXPECT_FALSE(record().logged("TYPE")) << verb;
    EXPECT_TRUE(record().logged("FsExecuteFile: ")) << verb << "\n" << record().dump();
  }

  // chmod through SITE, seen on the server's disk.
  const std::string onDisk = mServer->putFile("private.txt", "secret");
  ASSERT_EQ(::chmod(onDisk.c_str(), 0600), 0);
  name = onA("private.txt");
  EXPECT_EQ(mPlugin->execute(name, "chmod 644"), host::kExecOk) << record().dump();
  struct stat info;
  ASSERT_EQ(::stat(onDisk.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);
  name = onA("no-such-file");
  EXPECT_EQ(mPlugin->execute(name, "chmod 644"), host::kExecError);
  name = on("Down", "x");
  EXPECT_EQ(mPlugin->execute(name, "chmod 644"), host::kExecError);
  // Not on the connection itself: that is the folder the server starts in.
  struct stat top;
  ASSERT_EQ(::stat(mServer->rootDir().c_str(), &top), 0);
  for (const std::string& connection : {onA(), onA() + "/"}) {
    name = connection;
    record().clear();
    EXPECT_EQ(mPlugin->execute(name, "chmod 700"), host::kExecError);
    EXPECT_FALSE(record().logged("SITE")) << record().dump();
  }
  struct stat topAfter;
  ASSERT_EQ(::stat(mServer->rootDir().c_str(), &topAfter), 0);
  EXPECT_EQ(topAfter.st_mode, top.st_mode);

  // A command typed for the server.
  name = onA();
  record().clear();
  EXPECT_EQ(mPlugin->execute(name, "quote NOOP"), host::kExecOk) << record().dump();
  EXPECT_TRUE(record().logged("quote: the server replied 200")) << record().dump();
  EXPECT_EQ(mPlugin->execute(name, "quote XYZZY"), host::kExecError);
  EXPECT_TRUE(record().logged("quote: the server replied 5")) << record().dump();
  record().clear();
  EXPECT_EQ(mPlugin->execute(name, "quote PASV"), host::kExecError);
  EXPECT_FALSE(record().logged("227")) << "refused, never sent";
  // The session is as it was.
  ASSERT_TRUE(mPlugin->list(onA()).ok) << record().dump();
}

// The editor entry beside the connections: any operation on it fails
// quietly and the open session stays.
TEST_P(Operations, TheEditorEntryIsNeverTakenForAConnection) {
  ASSERT_TRUE(mPlugin->list(onA()).ok);
  record().clear();
  const std::string editor = hostPath({"Connections"});
  writeFile(local("up.txt"), "up");
  EXPECT_FALSE(mPlugin->list(editor).ok);
  EXPECT_EQ(mPlugin->deleteFile(editor), 0);
  EXPECT_EQ(mPlugin->removeDir(editor), 0);
  EXPECT_NE(mPlugin->getFile(editor, local("editor"), 0), host::kFileOk);
  EXPECT_NE(mPlugin->putFile(local("up.txt"), editor, 0), host::kFileOk);
  EXPECT_NE(mPlugin->renMov(editor, onA("x"), 1, 0), host::kFileOk);
  std::string name = editor;
  EXPECT_EQ(mPlugin->execute(name, "chmod 644"), host::kExecError);
  EXPECT_EQ(record().count(host::kMsgImportantError), 0) << record().dump();
  EXPECT_EQ(record().count(host::kMsgDisconnect), 0) << record().dump();
  ASSERT_TRUE(mPlugin->list(onA()).ok);
  EXPECT_EQ(logins(), 0) << "the session of A is the one from before";
  EXPECT_FALSE(exists(local("editor")));
}

// Links: "open" follows one to a folder, and a link to a file is the host's
// to fetch and open.
TEST_P(Operations, OpenFollowsALinkToAFolder) {
  mServer->putFile("sub/inner.txt", "inner");
  mServer->putFile("f.txt", "f");
  ASSERT_EQ(::symlink("sub", served("tosub").c_str()), 0);
  ASSERT_EQ(::symlink("f.txt", served("tofile").c_str()), 0);
  LoadedPlugin::Listing top = mPlugin->list(onA());
  ASSERT_TRUE(top.ok) << record().dump();
  const host::FindData* tosub = top.find("tosub");
  ASSERT_NE(tosub, nullptr) << ::testing::PrintToString(top.names());

  // All three servers list a link as one ("l", with its target).
  EXPECT_EQ(tosub->dwReserved0 & 0170000, 0120000u);

  std::string name = onA("tosub");
  EXPECT_EQ(mPlugin->execute(name, "open"), host::kExecSymlink) << record().dump();
  EXPECT_EQ(name, onA("sub"));
  EXPECT_EQ(mPlugin->list(name).names(), std::vector<std::string>{"inner.txt"});
  // The listing of sub is the last one now: the link is found again in its
  // folder's listing first.
  ASSERT_TRUE(mPlugin->list(onA()).ok);
  name = onA("tofile");
  EXPECT_EQ(mPlugin->execute(name, "open"), host::kExecYourself) << record().dump();
  EXPECT_EQ(name, onA("tofile"));
  EXPECT_FALSE(record().logged("", host::kMsgImportantError)) << record().dump();
}

// The host calls FsRenMovFile on a worker thread while its main thread may
// wait for the plugin's lock: a prompt there would deadlock the host.
TEST_P(Operations, AnExportOnAWorkerThreadNeverPrompts) {
  mServer->putFile("x.txt", "x");
  int withoutPassword = -1, fresh = -1;
  std::thread worker([&] {
    withoutPassword = mPlugin->renMov(on("Ask", "x.txt"), on("Ask", "y.txt"), 1, 0);
    fresh = mPlugin->renMov(onA("x.txt"), onA("y.txt"), 1, 0);
  });
  worker.join();
  EXPECT_NE(withoutPassword, host::kFileOk);
  EXPECT_EQ(questions(host::kRequestPassword), 0);
  if (usesTls(GetParam().type)) {
    // A new TLS session would have to ask about the certificate.
    EXPECT_NE(fresh, host::kFileOk);
    EXPECT_TRUE(record().requests().empty());
    EXPECT_TRUE(exists(served("x.txt")));
  } else {
    EXPECT_EQ(fresh, host::kFileOk) << "nothing to ask: the worker may connect";
    EXPECT_TRUE(exists(served("y.txt")));
  }

  // The same on the thread of FsInit asks, and works.
  record().clear();
  ASSERT_TRUE(mPlugin->list(on("Ask")).ok) << record().dump();
  EXPECT_EQ(questions(host::kRequestPassword), 1);
  for (const Request& request : record().requests()) EXPECT_EQ(request.thread, std::this_thread::get_id());
}

// One server per connection type, each kind serving two types.
INSTANTIATE_TEST_SUITE_P(OneServerPerType, Operations,
                         ::testing::Values(ServerCase{FtpServerKind::Vsftpd, NONE},
                                           ServerCase{FtpServerKind::PureFtpd, PLAIN},
                                           ServerCase{FtpServerKind::Proftpd, SSL},
                                           ServerCase{FtpServerKind::Vsftpd, AUTH_SSL},
                                           ServerCase{FtpServerKind::PureFtpd, AUTH_TLS},
                                           ServerCase{FtpServerKind::Proftpd, AUTH_TLS_SECURE}),
                         caseName);

}  // namespace
}  // namespace kestrel::e2e
