// The dispatcher against a scripted session: path scheme, one session at a
// time, listings, "<change Root>", file operations and their result codes.
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

#include "platform/last_error.h"
#include "plugin/CMain.h"
#include "tests/plugin/FakeSession.h"
#include "tests/plugin/host_log_capture.h"

namespace {

DirEntry entry(const std::string& name, uint32_t attributes = host::kAttrNormal, uint64_t size = 0) {
  DirEntry e;
  e.mName = name;
  e.mAttributes = attributes;
  e.mSize = size;
  e.mMode = 0644;
  e.mTime = 130000000000000000ull;
  return e;
}

class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hostLogLines().clear();
    editorCalls = 0;
    main = std::make_unique<CMain>(
        1, nullptr, captureHostLog, nullptr, fakeSessionFactory(server),
        [this](CConnectionMetadataList&, const std::string&, const std::string&) {
          ++editorCalls;
          return true;
        });
    addConnection("A");
    addConnection("B");
    server.directories[""] = {entry("dir", host::kAttrDirectory), entry("f.txt", host::kAttrNormal, 5)};
    server.directories["dir"] = {entry("inner.txt")};
    hostLogLines().clear();
  }

  void TearDown() override {
    if (main) main->FsDisconnect("/");
  }

  void addConnection(const std::string& name) {
    auto* record = new CConnectionMetadata;
    record->setSession(name);
    record->setHost("127.0.0.1");
    record->setUsername("user");
    main->connections().addConnection(record);
  }

  // Names of a whole enumeration; records errno after FsFindFirst.
  std::vector<std::string> list(const std::string& path) {
    host::FindData record{};
    CLookup* handle = main->FsFindFirst(path, record);
    firstError = host::lastError();
    std::vector<std::string> names;
    if (!handle) return names;
    do names.push_back(record.cFileName);
    while (main->FsFindNext(handle, record));
    main->FsFindClose(handle);
    return names;
  }

  FakeServer server;
  std::unique_ptr<CMain> main;
  int editorCalls = 0;
  uint32_t firstError = 0;
};

TEST_F(DispatcherTest, PathsSplitIntoConnectionAndRemotePath) {
  const struct {
    const char* path;
    const char* remote;
  } cases[] = {{"/A", ""}, {"/A/", ""}, {"/A/dir", "dir"}, {"/A/dir/", "dir"}, {"/A/dir/f.txt", "dir/f.txt"}};
  for (const auto& c : cases) EXPECT_EQ(main->checkConnection(c.path, true), c.remote) << c.path;
  EXPECT_EQ(server.sessionsCreatedFor, std::vector<std::string>{"A"});

  EXPECT_TRUE(CMain::sameConnection("/A/x", "/A/d/y"));
  EXPECT_TRUE(CMain::sameConnection("/A", "/A/"));
  EXPECT_FALSE(CMain::sameConnection("/A/x", "/B/x"));
  EXPECT_FALSE(CMain::sameConnection("/A/x", "/AB/x"));
}

TEST_F(DispatcherTest, RootListsConnectionsThenEditorEntryWithoutConnecting) {
  EXPECT_EQ(list("/"), (std::vector<std::string>{"A", "B", "Connections"}));
  EXPECT_TRUE(server.sessionsCreatedFor.empty());
}

TEST_F(DispatcherTest, RootWithoutConnectionsIsEmpty) {
  CMain empty(1, nullptr, captureHostLog, nullptr, fakeSessionFactory(server), nullptr);
  host::FindData record{};
  EXPECT_EQ(empty.FsFindFirst("/", record), nullptr);
  EXPECT_EQ(host::lastError(), host::kErrorNoMoreFiles);
}

TEST_F(DispatcherTest, SessionIsReusedForOneConnectionAndReplacedForAnother) {
  EXPECT_EQ(list("/A"), (std::vector<std::string>{"<change Root>", "dir", "f.txt"}));
  EXPECT_EQ(list("/A/dir"), std::vector<std::string>{"inner.txt"});
  EXPECT_EQ(server.sessionsCreatedFor, std::vector<std::string>{"A"});
  EXPECT_EQ(server.transferType, "I");
  size_t connectMessages = 0;
  for (const auto& line : hostLogLines()) connectMessages += line.type == host::kMsgConnect;
  EXPECT_EQ(connectMessages, 1u);
  EXPECT_TRUE(hostLogHas(host::kMsgDetails, "A"));

  list("/B");
  EXPECT_EQ(server.sessionsCreatedFor, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(server.disconnects, 1);
  EXPECT_EQ(main->connectionName(), "B");
}

TEST_F(DispatcherTest, FailedConnectReportsAndRetriesNextTime) {
  server.connectResult = -1;
  EXPECT_TRUE(list("/A").empty());
  EXPECT_EQ(firstError, host::kErrorSuccess);
  EXPECT_TRUE(hostLogHas(host::kMsgDetails, "Connection failed!"));
  EXPECT_FALSE(main->hasSession());
  EXPECT_EQ(main->connectionName(), "");

  server.connectResult = 0;
  EXPECT_EQ(list("/A").size(), 3u);
  EXPECT_EQ(server.sessionsCreatedFor.size(), 2u);
}

TEST_F(DispatcherTest, UnknownConnectionFailsWithoutCreatingASession) {
  EXPECT_TRUE(list("/X/dir").empty());
  EXPECT_EQ(firstError, host::kErrorSuccess);
  EXPECT_TRUE(hostLogHas(host::kMsgDetails, "Connection failed!"));
  EXPECT_TRUE(hostLogHas(host::kMsgImportantError, "No connection is named 'X'"));
  EXPECT_TRUE(server.sessionsCreatedFor.empty());
}

TEST_F(DispatcherTest, FailedListingIsAnImportantErrorAlsoAtAConnectionsRoot) {
  server.listingResult = -1;
  server.lastResult = ExchangeResult::closed();
  for (const char* path : {"/A/dir", "/A"}) {
    hostLogLines().clear();
    EXPECT_TRUE(list(path).empty()) << path;
    EXPECT_EQ(firstError, host::kErrorSuccess) << path;
    // The line names the cause itself: there may be no line above it.
    EXPECT_TRUE(hostLogHas(host::kMsgImportantError,
                           std::string("Cannot list ") + path + ": the connection to the server was lost"))
        << path;
  }
}

TEST_F(DispatcherTest, EmptyDirectoryIsNoMoreFiles) {
  EXPECT_TRUE(list("/A/empty").empty());
  EXPECT_EQ(firstError, host::kErrorNoMoreFiles);
}

TEST_F(DispatcherTest, ChangeRootEntryTogglesOnlyOnItsExactPath) {
  EXPECT_TRUE(list("/A/<change Root>").empty());
  EXPECT_EQ(firstError, host::kErrorMoreData);
  EXPECT_TRUE(server.called("override / @A"));
  EXPECT_TRUE(hostLogContains("You have to reread dir."));

  hostLogLines().clear();
  EXPECT_TRUE(list("/A/<change Root>").empty());
  EXPECT_EQ(firstError, host::kErrorMoreData);
  EXPECT_TRUE(server.called("clear override @A"));
  EXPECT_FALSE(hostLogContains("You have to reread dir."));

  // A recursive walk into the entry finds nothing and toggles nothing.
  const size_t callsBefore = server.calls.size();
  EXPECT_TRUE(list("/A/<change Root>/").empty());
  EXPECT_EQ(firstError, host::kErrorNoMoreFiles);
  EXPECT_TRUE(list("/A/<change Root>/sub").empty());
  EXPECT_EQ(server.calls.size(), callsBefore);
}

TEST_F(DispatcherTest, FileOperationsOnChangeRootNeverReachTheServer) {
  EXPECT_FALSE(main->FsDeleteFile("/A/<change Root>"));
  EXPECT_FALSE(main->FsRemoveDir("/A/<change Root>"));
  EXPECT_FALSE(main->FsRemoveDir("/A/<change Root>/"));
  EXPECT_FALSE(main->FsMkDir("/A/<change Root>/x"));
  EXPECT_NE(main->FsGetFile("/A/<change Root>/x", "/tmp/x", 0, nullptr), host::kFileOk);
  EXPECT_NE(main->FsPutFile("/A/<change Root>/x", "/tmp/x", 0), host::kFileOk);
  EXPECT_NE(main->FsRenMovFile("/A/<change Root>", "/A/y", true, false, nullptr), host::kFileOk);
  EXPECT_NE(main->FsRenMovFile("/A/x", "/A/<change Root>", true, true, nullptr), host::kFileOk);
  EXPECT_TRUE(server.calls.empty());
}

TEST_F(DispatcherTest, OpenHandleKeepsItsListing) {
  host::FindData record{};
  CLookup* first = main->FsFindFirst("/A", record);
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(record.cFileName, "<change Root>");
  EXPECT_EQ(list("/A/dir"), std::vector<std::string>{"inner.txt"});
  ASSERT_TRUE(main->FsFindNext(first, record));
  EXPECT_STREQ(record.cFileName, "dir");
  ASSERT_TRUE(main->FsFindNext(first, record));
  EXPECT_STREQ(record.cFileName, "f.txt");
  EXPECT_FALSE(main->FsFindNext(first, record));
  EXPECT_EQ(host::lastError(), host::kErrorNoMoreFiles);
  main->FsFindClose(first);
  EXPECT_FALSE(main->FsFindNext(nullptr, record));
}

TEST_F(DispatcherTest, DeleteAtTheRootNeverReachesAServer) {
  main->FsStatusInfo("/", 0, 8);
  EXPECT_TRUE(list("/A").empty());
  EXPECT_EQ(firstError, host::kErrorNoMoreFiles);
  EXPECT_FALSE(main->FsRemoveDir("/A"));
  EXPECT_FALSE(main->FsRemoveDir("/A/"));
  EXPECT_TRUE(server.sessionsCreatedFor.empty());
  main->FsStatusInfo("/", 1, 8);
  EXPECT_EQ(list("/A").size(), 3u);

  // Only a delete at the root opens the window.
  main->FsStatusInfo("/A/", 0, 8);
  EXPECT_EQ(list("/A").size(), 3u);
}

TEST_F(DispatcherTest, DirectoryOperationsNeedARemotePart) {
  EXPECT_FALSE(main->FsMkDir("/A"));
  EXPECT_FALSE(main->FsMkDir("/A/"));
  EXPECT_TRUE(server.sessionsCreatedFor.empty());
  EXPECT_TRUE(main->FsMkDir("/A/new/"));
  EXPECT_TRUE(server.called("mkdir new @A"));
  EXPECT_TRUE(main->FsRemoveDir("/A/new/"));
  EXPECT_TRUE(server.called("rmdir new @A"));
  EXPECT_TRUE(main->FsDeleteFile("/A/dir/f.txt"));
  EXPECT_TRUE(server.called("delete dir/f.txt @A"));
  EXPECT_FALSE(main->FsDeleteFile("/Connections"));
}

TEST_F(DispatcherTest, RenameResults) {
  server.existingFiles = {"taken"};
  const struct {
    const char* from;
    const char* to;
    bool move, overwrite;
    int renameResult;
    int expected;
    const char* renameCall;  // null: no rename may reach the server
  } cases[] = {
      {"/A/x", "/B/x", true, false, 0, host::kFileNotSupported, nullptr},
      {"/A/x", "/A/y", false, false, 0, host::kFileNotSupported, nullptr},  // a copy
      {"/A/x", "/A/taken", true, false, 0, host::kFileExists, nullptr},
      {"/A/x", "/A/taken", true, true, 0, host::kFileOk, "rename x taken @A"},
      {"/A/x", "/A/d/x", true, false, 0, host::kFileOk, "rename x d/x @A"},
      {"/A/gone", "/A/y", true, false, host::kFileNotFound, host::kFileNotFound, "rename gone y @A"},
      {"/A/x", "/A/locked", true, false, host::kFileWriteError, host::kFileWriteError, "rename x locked @A"},
      {"/A/x", "/A/old", true, false, host::kFileExists, host::kFileWriteError, "rename x old @A"},
  };
  for (const auto& c : cases) {
    server.calls.clear();
    server.renameResult = c.renameResult;
    EXPECT_EQ(main->FsRenMovFile(c.from, c.to, c.move, c.overwrite, nullptr), c.expected) << c.from << " " << c.to;
    EXPECT_EQ(server.countCalls("rename"), c.renameCall ? 1u : 0u) << c.from << " " << c.to;
    if (c.renameCall) {
      EXPECT_TRUE(server.called(c.renameCall)) << c.renameCall;
    }
  }
  EXPECT_TRUE(hostLogHas(host::kMsgDetails, "Moving files between two connections isn't supported!"));
  EXPECT_TRUE(hostLogContains("Copying files inside a connection isn't supported!"));
}

TEST_F(DispatcherTest, RenameWhoseConnectFailsIsNotTargetExists) {
  server.connectResult = -1;
  EXPECT_EQ(main->FsRenMovFile("/A/x", "/A/y", true, false, nullptr), host::kFileWriteError);
}

TEST_F(DispatcherTest, UploadOntoAnExistingFileAsksFirst) {
  server.existingFiles = {"dir/f.txt"};
  EXPECT_EQ(main->FsPutFile("/A/dir/f.txt", "/tmp/l", 0), host::kFileExists);
  EXPECT_EQ(main->FsPutFile("/A/dir/f.txt", "/tmp/l", host::kCopyMove), host::kFileExists);
  EXPECT_EQ(server.countCalls("put"), 0u);
  EXPECT_EQ(main->FsPutFile("/A/dir/f.txt", "/tmp/l", host::kCopyOverwrite), host::kFileOk);
  EXPECT_TRUE(server.called("put dir/f.txt /tmp/l 1 @A"));
  EXPECT_EQ(main->FsPutFile("/A/dir/new.txt", "/tmp/l", 0), host::kFileOk);
  EXPECT_TRUE(server.called("put dir/new.txt /tmp/l 0 @A"));
}

TEST_F(DispatcherTest, TransfersPassFlagsAndResults) {
  server.transferResult = host::kFileUserAbort;
  EXPECT_EQ(main->FsGetFile("/A/dir/f.txt", "/tmp/l", 5, nullptr), host::kFileUserAbort);
  EXPECT_TRUE(server.called("get dir/f.txt /tmp/l 5 @A"));
}

TEST_F(DispatcherTest, FailedConnectIsAReadErrorForGetAndAWriteErrorForPut) {
  server.connectResult = -1;
  EXPECT_EQ(main->FsGetFile("/A/f.txt", "/tmp/l", 0, nullptr), host::kFileReadError);
  EXPECT_EQ(main->FsPutFile("/A/f.txt", "/tmp/l", 0), host::kFileWriteError);
}

TEST_F(DispatcherTest, DisconnectDropsTheSessionAndAlwaysTellsTheHost) {
  EXPECT_TRUE(main->FsDisconnect("/A"));
  EXPECT_TRUE(hostLogHas(host::kMsgDisconnect, "Disconnect Called: '/A'"));
  EXPECT_TRUE(hostLogHas(host::kMsgDisconnect, "Disconnect Done"));

  list("/A");
  EXPECT_TRUE(main->FsDisconnect("/A"));
  EXPECT_EQ(server.disconnects, 1);
  EXPECT_FALSE(main->hasSession());
  list("/A");
  EXPECT_EQ(server.sessionsCreatedFor.size(), 2u);
}

// The host exits without FsDisconnect: the open session is freed, and told
// to go without a word to the server.
TEST_F(DispatcherTest, DestroyingTheDispatcherFreesTheOpenSessionWithoutTalkingToTheServer) {
  list("/A");
  ASSERT_TRUE(main->hasSession());
  main.reset();
  EXPECT_EQ(server.sessionsDestroyed, 1);
  EXPECT_EQ(server.abandons, 1);
  EXPECT_EQ(server.disconnects, 0);
}

TEST_F(DispatcherTest, ExecuteVerbs) {
  std::string name = "/Connections";
  EXPECT_EQ(main->FsExecuteFile(nullptr, name, "open"), host::kExecSymlink);
  EXPECT_EQ(name, "/");
  EXPECT_EQ(editorCalls, 1);

  name = "/";
  EXPECT_EQ(main->FsExecuteFile(nullptr, name, "properties"), host::kExecOk);
  EXPECT_EQ(editorCalls, 2);

  name = "/A/f.txt";
  EXPECT_EQ(main->FsExecuteFile(nullptr, name, "open"), host::kExecOk);
  EXPECT_EQ(name, "/A/f.txt");
  EXPECT_EQ(editorCalls, 2);

  EXPECT_EQ(main->FsExecuteFile(nullptr, name, "MODE A"), host::kExecOk);
  EXPECT_EQ(main->transferMode(), "A");
  EXPECT_EQ(main->FsExecuteFile(nullptr, name, "MODE"), host::kExecOk);
  EXPECT_EQ(main->transferMode(), "A");
  list("/A");
  EXPECT_EQ(server.transferType, "A");
  EXPECT_EQ(main->FsExecuteFile(nullptr, name, "MODE I"), host::kExecOk);
  EXPECT_EQ(server.transferType, "I");

  EXPECT_EQ(main->FsExecuteFile(nullptr, name, "chmod 644"), host::kExecOk);
  EXPECT_TRUE(server.called("site chmod 644 f.txt @A"));
  server.commandResult = false;
  EXPECT_EQ(main->FsExecuteFile(nullptr, name, "chmod 600"), host::kExecError);
}

}  // namespace
