// The dispatcher against a scripted session: path scheme, a session per
// connection, listings, "<change Root>", file operations and their result codes.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/last_error.h"
#include "plugin/CMain.h"
#include "tests/plugin/FakeSession.h"
#include "tests/plugin/host_log_capture.h"

namespace {

// Drives CMain through the calls the host makes, with the network replaced by a FakeServer, and
// checks the result code, what reached the session and what the host's log was told. The fixture
// registers connections A and B and scripts a root with one folder and one file; a test adjusts
// the script, makes its calls and reads the records. Listings go through one helper that also
// keeps the error code of the first call. The last test stands outside the fixture because it
// needs an editor that waits for a second thread.
DirEntry entry(const std::string& name, uint32_t attributes = host::kAttrNormal, uint64_t size = 0) {
  DirEntry e;
  e.mName = name;
  e.mAttributes = attributes;
  e.mSize = size;
  e.mMode = 0644;
  e.mTime = 130000000000000000ull;
  return e;
}

// Sets up a CMain with two connections that have not been opened yet. A panel listing of "/A"
// gives three names here: "<change Root>", "dir" and "f.txt"; many size checks below rest on that.
class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The log is shared by all tests of the program, so lines of an earlier one must go first. It
    // is cleared again at the end of SetUp to drop what the set-up itself logged.
    hostLogLines().clear();
    editorCalls = 0;
    main = std::make_unique<CMain>(
        1, nullptr, captureHostLog, nullptr, fakeSessionFactory(server),
        [this](CConnectionMetadataList&, std::recursive_mutex&, const std::string&, const std::string&,
               const std::string& selected) {
          // This editor changes nothing: it counts its runs, notes the selection and reports
          // success.
          ++editorCalls;
          editorSelected = selected;
          return true;
        });
    addConnection("A");
    addConnection("B");
    // The empty key is the connection's start folder, since the dispatcher passes "" as the remote
    // path of "/A".
    server.directories[""] = {entry("dir", host::kAttrDirectory), entry("f.txt", host::kAttrNormal, 5)};
    server.directories["dir"] = {entry("inner.txt")};
    hostLogLines().clear();
  }

  void TearDown() override {
    // One test destroys the dispatcher itself, so main may be null here.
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
    // Read before FsFindNext runs, because the end of the enumeration sets an error code of its
    // own.
    firstError = host::lastError();
    std::vector<std::string> names;
    // An empty result alone does not tell a failure from an empty folder; firstError does.
    if (!handle) return names;
    do names.push_back(record.cFileName);
    while (main->FsFindNext(handle, record));
    main->FsFindClose(handle);
    return names;
  }

  // Declared before main and so destroyed after it: sessions that close with the dispatcher still
  // write to it.
  FakeServer server;
  std::unique_ptr<CMain> main;
  int editorCalls = 0;
  std::string editorSelected;
  // Tells empty results apart: kErrorNoMoreFiles when there is nothing to list, kErrorSuccess when
  // the connect or the listing failed, kErrorMoreData when "<change Root>" was opened.
  uint32_t firstError = 0;
};

// The first part of a path names the connection and the rest, without a slash at its end, is the
// remote path: "/A/dir/" gives "dir".
TEST_F(DispatcherTest, PathsSplitIntoConnectionAndRemotePath) {
  const struct {
    const char* path;
    const char* remote;
  } cases[] = {{"/A", ""}, {"/A/", ""}, {"/A/dir", "dir"}, {"/A/dir/", "dir"}, {"/A/dir/f.txt", "dir/f.txt"}};
  for (const auto& c : cases) EXPECT_EQ(main->checkConnection(c.path, true).remote(), c.remote) << c.path;
  // Five uses under one name made a single session.
  EXPECT_EQ(server.sessionsCreatedFor, std::vector<std::string>{"A"});

  EXPECT_TRUE(CMain::sameConnection("/A/x", "/A/d/y"));
  EXPECT_TRUE(CMain::sameConnection("/A", "/A/"));
  EXPECT_FALSE(CMain::sameConnection("/A/x", "/B/x"));
  // One name is the start of the other, so a comparison by prefix would wrongly call these the
  // same connection.
  EXPECT_FALSE(CMain::sameConnection("/A/x", "/AB/x"));
}

TEST_F(DispatcherTest, RootListsConnectionsThenEditorEntryWithoutConnecting) {
  EXPECT_EQ(list("/"), (std::vector<std::string>{"A", "B", "Connections", "Quick connect"}));
  EXPECT_TRUE(server.sessionsCreatedFor.empty());
}

// Without a connection the plugin's entries are the only ones: the ways to
// add the first connection or to open one.
TEST_F(DispatcherTest, RootWithoutConnectionsListsOnlyThePluginsEntries) {
  // A CMain of its own, since the fixture's already has two connections.
  CMain empty(1, nullptr, captureHostLog, nullptr, fakeSessionFactory(server), nullptr);
  host::FindData record{};
  CLookup* handle = empty.FsFindFirst("/", record);
  ASSERT_NE(handle, nullptr);
  EXPECT_STREQ(record.cFileName, "Connections");
  ASSERT_TRUE(empty.FsFindNext(handle, record));
  EXPECT_STREQ(record.cFileName, "Quick connect");
  EXPECT_FALSE(empty.FsFindNext(handle, record));
  empty.FsFindClose(handle);
}

// A record changed in the editor closes its session; the next operation
// logs in again with the new settings. An unchanged one keeps it.
TEST_F(DispatcherTest, AnEditedRecordMakesItsSessionStale) {
  list("/A");
  std::string dummy = "/Connections";
  main->FsExecuteFile(nullptr, dummy, "open");  // the editor changes nothing
  EXPECT_EQ(server.disconnects, 0);
  list("/A/dir");
  EXPECT_EQ(server.sessionsCreatedFor, std::vector<std::string>{"A"});

  // Stands in for the user's edit, as the fixture's editor changes nothing. The changed record is
  // noticed when the editor returns.
  main->connections().findBySession("A")->setHost("elsewhere.example");
  // FsExecuteFile takes the name by reference and rewrites it to "/" here, so it must be set again
  // before each run.
  dummy = "/Connections";
  main->FsExecuteFile(nullptr, dummy, "open");
  EXPECT_EQ(server.disconnects, 1);  // idle: closed at once
  EXPECT_FALSE(main->hasSession());
  list("/A/dir");
  EXPECT_EQ(server.sessionsCreatedFor, (std::vector<std::string>{"A", "A"}));

  // Changed without the editor (a file read again): found at the next use.
  main->connections().findBySession("A")->setPort(2121);
  list("/A/dir");
  EXPECT_EQ(server.sessionsCreatedFor, (std::vector<std::string>{"A", "A", "A"}));
}

// An unknown type or an unusable port never connects, and says why.
TEST_F(DispatcherTest, AnUnusableRecordFailsToOpenNamingTheText) {
  main->connections().findBySession("A")->setUnknownTypeText("FTPS");
  main->connections().findBySession("B")->setUnusablePortText("70000");
  for (const char* path : {"/A", "/B/dir"}) {
    hostLogLines().clear();
    EXPECT_TRUE(list(path).empty()) << path;
    EXPECT_EQ(firstError, host::kErrorSuccess) << path;
    bool named = false;
    // The second character of the path is the connection's name and picks the expected text: "/A"
    // looks for "FTPS" in quotes, "/B/dir" for "70000".
    for (const auto& line : hostLogLines())
      named |= line.type == host::kMsgImportantError &&
               line.text.find(path[1] == 'A' ? "\"FTPS\"" : "\"70000\"") != std::string::npos;
    EXPECT_TRUE(named) << path;
  }
  // The record is refused before a session object is even made.
  EXPECT_TRUE(server.sessionsCreatedFor.empty());
}

TEST_F(DispatcherTest, SessionIsReusedForOneConnectionAndKeptBesideAnother) {
  EXPECT_EQ(list("/A"), (std::vector<std::string>{"<change Root>", "dir", "f.txt"}));
  EXPECT_EQ(list("/A/dir"), std::vector<std::string>{"inner.txt"});
  EXPECT_EQ(server.sessionsCreatedFor, std::vector<std::string>{"A"});
  // A new session is told the transfer type; "I" is the one in force until a MODE verb changes it.
  EXPECT_EQ(server.transferType, "I");
  size_t connectMessages = 0;
  // Adds 1 for each connect line. Two listings on one session must announce the connection once.
  for (const auto& line : hostLogLines()) connectMessages += line.type == host::kMsgConnect;
  EXPECT_EQ(connectMessages, 1u);
  EXPECT_TRUE(hostLogHas(host::kMsgDetails, "A"));

  // Two panels on two connections: switching between them logs in nobody.
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(list("/B").size(), 3u);
    EXPECT_EQ(main->connectionName(), "B");
    EXPECT_EQ(list("/A/dir").size(), 1u);
    EXPECT_EQ(main->connectionName(), "A");
  }
  EXPECT_EQ(server.sessionsCreatedFor, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(server.disconnects, 0);
  EXPECT_EQ(main->browsingSessions(), 2u);
}

// Up to eight sessions stay open; a ninth connection closes the one unused
// longest, and only that one logs in again at its next use.
TEST_F(DispatcherTest, TheSessionUnusedLongestClosesBeyondEight) {
  for (const char* name : {"C", "D", "E", "F", "G", "H", "I"}) addConnection(name);
  // Listed in this order, A would be the one unused longest. The checks are fatal because the rest
  // of the test depends on that order.
  for (const char* name : {"A", "B", "C", "D", "E", "F", "G", "H"}) ASSERT_EQ(list(std::string("/") + name).size(), 3u);
  ASSERT_EQ(list("/A").size(), 3u);  // A used again: B is now unused longest
  EXPECT_EQ(server.disconnects, 0);
  // The ninth connection: B must give way, and with it gone eight sessions remain.
  ASSERT_EQ(list("/I").size(), 3u);
  EXPECT_EQ(server.disconnects, 1);
  EXPECT_EQ(main->browsingSessions(), 8u);
  EXPECT_FALSE(main->hasSession("B"));
  EXPECT_TRUE(main->hasSession("A"));
  const size_t created = server.sessionsCreatedFor.size();
  ASSERT_EQ(list("/A").size(), 3u);
  EXPECT_EQ(server.sessionsCreatedFor.size(), created);
  ASSERT_EQ(list("/B").size(), 3u);
  EXPECT_EQ(server.sessionsCreatedFor.size(), created + 1);
  EXPECT_EQ(server.sessionsCreatedFor.back(), "B");
}



TEST_F(DispatcherTest, FailedConnectReportsAndRetriesNextTime) {
  server.connectResult = -1;
  EXPECT_TRUE(list("/A").empty());
  EXPECT_EQ(firstError, host::kErrorSuccess);
  EXPECT_TRUE(hostLogHas(host::kMsgDetails, "Connection failed!"));
  // A session whose connect failed is not kept, so the next use starts with a new one.
  EXPECT_FALSE(main->hasSession());
  EXPECT_EQ(main->connectionName(), "");

  server.connectResult = 0;
  EXPECT_EQ(list("/A").size(), 3u);
  // One for the failed attempt and one for the retry: the factory runs before the connect.
  EXPECT_EQ(server.sessionsCreatedFor.size(), 2u);
}

TEST_F(DispatcherTest, UnknownConnectionFailsWithoutCreatingASession) {
  EXPECT_TRUE(list("/X/dir").empty());
  EXPECT_EQ(firstError, host::kErrorSuccess);
  EXPECT_TRUE(hostLogHas(host::kMsgDetails, "Connection failed!"));
  EXPECT_TRUE(hostLogHas(host::kMsgImportantError, "No connection is named 'X'"));
  // The name is looked up among the records first, so an unknown one never gets as far as a
  // session.
  EXPECT_TRUE(server.sessionsCreatedFor.empty());
}

TEST_F(DispatcherTest, FailedListingIsAnImportantErrorAlsoAtAConnectionsRoot) {
  server.listingResult = -1;
  // The cause named in the error line comes from this value, not from listingResult.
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
  // The script has no such path, which the fake answers as a listing that went through with no
  // entries.
  EXPECT_TRUE(list("/A/empty").empty());
  EXPECT_EQ(firstError, host::kErrorNoMoreFiles);
}

// Opening the entry sends the session to the server's root, and opening it again brings it back.
// Both answer with no names and kErrorMoreData, which sets them apart from an empty folder.
TEST_F(DispatcherTest, ChangeRootEntryTogglesOnlyOnItsExactPath) {
  EXPECT_TRUE(list("/A/<change Root>").empty());
  EXPECT_EQ(firstError, host::kErrorMoreData);
  EXPECT_TRUE(server.called("override / @A"));
  EXPECT_TRUE(hostLogContains("Now at the server's root \"/\"; open <change Root> again to go back to the start folder."));

  hostLogLines().clear();
  EXPECT_TRUE(list("/A/<change Root>").empty());
  EXPECT_EQ(firstError, host::kErrorMoreData);
  EXPECT_TRUE(server.called("clear override @A"));
  EXPECT_FALSE(hostLogContains("Now at the server's root \"/\"; open <change Root> again to go back to the start folder."));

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
  // Overwrite is set here, so the refusal cannot come from a check whether the target exists.
  EXPECT_NE(main->FsRenMovFile("/A/x", "/A/<change Root>", true, true, nullptr), host::kFileOk);
  // Not even a connect: the entry is recognised from the path alone.
  EXPECT_TRUE(server.calls.empty());
}

TEST_F(DispatcherTest, OpenHandleKeepsItsListing) {
  host::FindData record{};
  CLookup* first = main->FsFindFirst("/A", record);
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(record.cFileName, "<change Root>");
  // A whole second enumeration is opened, read and closed while the first is still at its first
  // entry. If the two shared a listing, the first would go on with the wrong names.
  EXPECT_EQ(list("/A/dir"), std::vector<std::string>{"inner.txt"});
  ASSERT_TRUE(main->FsFindNext(first, record));
  EXPECT_STREQ(record.cFileName, "dir");
  ASSERT_TRUE(main->FsFindNext(first, record));
  EXPECT_STREQ(record.cFileName, "f.txt");
  EXPECT_FALSE(main->FsFindNext(first, record));
  EXPECT_EQ(host::lastError(), host::kErrorNoMoreFiles);
  main->FsFindClose(first);
  // A null handle is answered with false.
  EXPECT_FALSE(main->FsFindNext(nullptr, record));
}

TEST_F(DispatcherTest, DeleteAtTheRootNeverReachesAServer) {
  // The second argument opens the window with 0 and closes it with 1. In between, a connection
  // looks empty and cannot be removed, so deleting it in the root's panel does not walk into the
  // server and delete its files.
  main->FsStatusInfo("/", 0, 8);
  EXPECT_TRUE(list("/A").empty());
  EXPECT_EQ(firstError, host::kErrorNoMoreFiles);
  EXPECT_FALSE(main->FsRemoveDir("/A"));
  EXPECT_FALSE(main->FsRemoveDir("/A/"));
  // All of this was answered without a login.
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
  // Without a remote part the call would concern the connection itself, so it is refused before
  // anything connects.
  EXPECT_TRUE(server.sessionsCreatedFor.empty());
  EXPECT_TRUE(main->FsMkDir("/A/new/"));
  // The slash at the end of the path is dropped before the session sees it.
  EXPECT_TRUE(server.called("mkdir new @A"));
  EXPECT_TRUE(main->FsRemoveDir("/A/new/"));
  EXPECT_TRUE(server.called("rmdir new @A"));
  EXPECT_TRUE(main->FsDeleteFile("/A/dir/f.txt"));
  EXPECT_TRUE(server.called("delete dir/f.txt @A"));
  EXPECT_FALSE(main->FsDeleteFile("/Connections"));
}

// A move inside one connection is a rename on the server, after a check that the target is free
// unless overwrite is set. The last row shows that a kFileExists from the rename itself is passed
// on as kFileWriteError, since that check has already been made.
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
      {"/A/x", "/B/x", true, false, 0, host::kFileOk, nullptr},   // through a local file
      {"/A/x", "/A/y", false, false, 0, host::kFileOk, nullptr},  // a copy, the same way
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
    // Counts renames with any paths, so one sent with the wrong names fails here or at the check
    // below.
    EXPECT_EQ(server.countCalls("rename"), c.renameCall ? 1u : 0u) << c.from << " " << c.to;
    if (c.renameCall) {
      EXPECT_TRUE(server.called(c.renameCall)) << c.renameCall;
    }
  }
}

// A copy or a move between connections goes through a local file; the
// source of a move is deleted only after its upload succeeded, and the
// local file and its folder are gone afterwards on every path. Nobody but
// this user can open that folder while the file is there.
TEST_F(DispatcherTest, CopiesAndMovesBetweenConnectionsGoThroughALocalFile) {
  const struct {
    const char* from;
    const char* to;
    bool move;
    int transferResult;
    int putResult;  // -1: as transferResult
    int expected;
    bool deletes;
  } cases[] = {
      {"/A/x", "/A/d/x", false, host::kFileOk, -1, host::kFileOk, false},
      {"/A/x", "/B/x", false, host::kFileOk, -1, host::kFileOk, false},
      {"/A/x", "/B/x", true, host::kFileOk, -1, host::kFileOk, true},
      {"/A/x", "/B/x", true, host::kFileWriteError, -1, host::kFileWriteError, false},
      {"/A/x", "/B/x", true, host::kFileUserAbort, -1, host::kFileUserAbort, false},
      // The download arrived whole, the upload did not (its size check failed, or it was cancelled).
      {"/A/x", "/B/x", true, host::kFileOk, host::kFileWriteError, host::kFileWriteError, false},
      {"/A/x", "/B/x", true, host::kFileOk, host::kFileUserAbort, host::kFileUserAbort, false},
  };
  for (const auto& c : cases) {
    std::string local;
    // Runs inside the fake download, the one moment when the local file's path is known and its
    // folder must already exist.
    server.duringGet = [&local](const std::string& path) {
      local = path;
      std::ofstream(path) << "downloaded";
      // What a download that was cut off leaves beside its target.
      std::ofstream(path + ".kestrel-part") << "half";
#ifndef _WIN32
      struct stat folder;
      ASSERT_EQ(::stat(std::filesystem::path(path).parent_path().c_str(), &folder), 0);
      // The mask keeps the rights of the group and of others: mode 0700 gives 0, while 0755 would
      // give 055 and fail.
      EXPECT_EQ(folder.st_mode & 077, 0u) << "other users can open " << path;
#endif
    };
    server.calls.clear();
    server.transferResult = c.transferResult;
    server.putResult = c.putResult;
    EXPECT_EQ(main->FsRenMovFile(c.from, c.to, c.move, true, nullptr), c.expected) << c.from << " " << c.to;
    EXPECT_EQ(server.countCalls("get"), 1u);
    // An upload is tried only after a download that returned kFileOk; the rows with a failed
    // download expect none.
    EXPECT_EQ(server.countCalls("put"), c.transferResult == host::kFileOk ? 1u : 0u);
    EXPECT_EQ(server.countCalls("delete"), c.deletes ? 1u : 0u) << c.from << " " << c.to << " " << c.move;
    EXPECT_EQ(server.countCalls("rename"), 0u);
    ASSERT_FALSE(local.empty());
    EXPECT_FALSE(std::filesystem::exists(local)) << local;
    // Checking the folder as well shows that the half file left beside the target was removed with
    // it.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(local).parent_path())) << local;
  }
}

TEST_F(DispatcherTest, RenameWhoseConnectFailsIsNotTargetExists) {
  server.connectResult = -1;
  // The connect fails before the server can be asked about the target, and an answer of
  // kFileExists would claim to know something nobody looked up.
  EXPECT_EQ(main->FsRenMovFile("/A/x", "/A/y", true, false, nullptr), host::kFileWriteError);
}

TEST_F(DispatcherTest, UploadOntoAnExistingFileAsksFirst) {
  server.existingFiles = {"dir/f.txt"};
  EXPECT_EQ(main->FsPutFile("/A/dir/f.txt", "/tmp/l", 0), host::kFileExists);
  // The move flag is no leave to overwrite; only kCopyOverwrite is.
  EXPECT_EQ(main->FsPutFile("/A/dir/f.txt", "/tmp/l", host::kCopyMove), host::kFileExists);
  EXPECT_EQ(server.countCalls("put"), 0u);
  EXPECT_EQ(main->FsPutFile("/A/dir/f.txt", "/tmp/l", host::kCopyOverwrite), host::kFileOk);
  // The flags reach the session as the host gave them; the 1 in this entry is kCopyOverwrite.
  EXPECT_TRUE(server.called("put dir/f.txt /tmp/l 1 @A"));
  EXPECT_EQ(main->FsPutFile("/A/dir/new.txt", "/tmp/l", 0), host::kFileOk);
  EXPECT_TRUE(server.called("put dir/new.txt /tmp/l 0 @A"));
}

// The host's bracket makes one operation of the files inside it (nested
// brackets too); outside it every call stands alone.
TEST_F(DispatcherTest, TheHostsBracketIsOneOperationForTheSession) {
  // Uploads one file and returns the operation number the session was told last. Overwrite is set
  // so that the upload does not stop at an existing target.
  const auto put = [&](const char* path) {
    server.operations.clear();
    EXPECT_EQ(main->FsPutFile(path, "/tmp/l", host::kCopyOverwrite), host::kFileOk);
    EXPECT_FALSE(server.operations.empty());
    // The check above does not end the function, and back() must not be called on an empty vector,
    // so a value that no bracket is expected to have is returned instead.
    return server.operations.empty() ? ~0ull : server.operations.back();
  };
  EXPECT_EQ(put("/A/before.txt"), 0u);
  // In this test 0 begins a bracket and 1 ends it. The depth goes 1, 2, 1, 0, and the number must
  // stay the same until it is back at 0.
  main->FsStatusInfo("/A/dir", 0, 1);
  const uint64_t first = put("/A/dir/a.txt");
  main->FsStatusInfo("/A/dir", 0, 1);
  EXPECT_EQ(put("/A/dir/b.txt"), first);
  main->FsStatusInfo("/A/dir", 1, 1);
  // The inner bracket has ended but the outer one is still open, so the number has not changed.
  EXPECT_EQ(put("/A/dir/c.txt"), first);
  main->FsStatusInfo("/A/dir", 1, 1);
  EXPECT_NE(first, 0u);
  EXPECT_EQ(put("/A/after.txt"), 0u);
  main->FsStatusInfo("/A/dir", 0, 1);
  const uint64_t second = put("/A/dir/d.txt");
  main->FsStatusInfo("/A/dir", 1, 1);
  EXPECT_NE(second, 0u);
  // A later bracket is a new operation even on the same folder, so it gets another number.
  EXPECT_NE(second, first);
}

TEST_F(DispatcherTest, TransfersPassFlagsAndResults) {
  server.transferResult = host::kFileUserAbort;
  EXPECT_EQ(main->FsGetFile("/A/dir/f.txt", "/tmp/l", 5, nullptr), host::kFileUserAbort);
  // The 5 arrives unchanged, and the session's own result goes back to the host as it is.
  EXPECT_TRUE(server.called("get dir/f.txt /tmp/l 5 @A"));
}

TEST_F(DispatcherTest, FailedConnectIsAReadErrorForGetAndAWriteErrorForPut) {
  server.connectResult = -1;
  // The same failed connect gets a different code for each direction, because the host is told
  // which side of the copy went wrong.
  EXPECT_EQ(main->FsGetFile("/A/f.txt", "/tmp/l", 0, nullptr), host::kFileReadError);
  EXPECT_EQ(main->FsPutFile("/A/f.txt", "/tmp/l", 0), host::kFileWriteError);
}

TEST_F(DispatcherTest, DisconnectDropsTheSessionAndAlwaysTellsTheHost) {
  // Nothing is connected yet; the host still gets its two lines and a true result.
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
  // Leaves main null, which TearDown allows for.
  main.reset();
  EXPECT_EQ(server.sessionsDestroyed, 1);
  EXPECT_EQ(server.abandons, 1);
  EXPECT_EQ(server.disconnects, 0);
}

// Makes an entry whose mode says symbolic link: 0120000 is the link type and 0777 the rights. Its
// attributes stay those of a normal file, so the mode is what marks it as a link.
DirEntry link(const std::string& name) {
  DirEntry e = entry(name);
  e.mMode = 0120777;
  return e;
}

TEST_F(DispatcherTest, ExecuteVerbs) {
  server.directories[""].push_back(link("up"));
  // This one has no scripted target, so the fake answers kNotADirectory and the host is left to
  // open it as a file.
  server.directories[""].push_back(link("tofile"));
  server.directories[""].push_back(link("away"));
  server.directories[""].push_back(link("mute"));
  server.linkTargets["up"] = {FtpSession::DirectoryTarget::kInside, "dir/inner"};
  server.linkTargets["away"] = {FtpSession::DirectoryTarget::kOutside, "/etc"};
  server.linkTargets["mute"] = {FtpSession::DirectoryTarget::kFailed, ""};
  // Seven is the usual three names and the four links. The listing also does the login, which
  // keeps the connect out of the calls checked below, and it is what makes the links known to the
  // "open" verb.
  ASSERT_EQ(list("/A").size(), 7u);

  // Each row is one verb on one path. Verbs are matched exactly, so "Open" and "open now" are
  // refused, while extra spaces before a quoted command are dropped. The row with a line break
  // matters because CR LF ends an FTP command: what follows would reach the server as a second
  // one.
  const struct {
    const char* name;
    const char* verb;
    int result;
    const char* nameAfter;  // null: unchanged
    const char* call;       // the one session call made after connecting; null: none
    int editor;             // editor runs
    const char* logged;     // a host log line containing this; null: not checked
  } cases[] = {
      {"/Connections", "open", host::kExecSymlink, "/", nullptr, 1, nullptr},
      {"/A/f.txt", "open", host::kExecYourself, nullptr, nullptr, 0, nullptr},
      {"/A/up", "open", host::kExecSymlink, "/A/dir/inner", "resolve up @A", 0, nullptr},
      {"/A/tofile", "open", host::kExecYourself, nullptr, "resolve tofile @A", 0, nullptr},
      {"/A/away", "open", host::kExecError, nullptr, "resolve away @A", 0, "outside the folder"},
      {"/A/mute", "open", host::kExecError, nullptr, "resolve mute @A", 0, "did not say"},
      {"/A/dir", "open", host::kExecSymlink, "/A/dir", nullptr, 0, nullptr},
      {"/A/", "open", host::kExecSymlink, "/A", nullptr, 0, nullptr},
      {"/", "properties", host::kExecOk, nullptr, nullptr, 1, nullptr},
      {"/Connections", "properties", host::kExecOk, nullptr, nullptr, 1, nullptr},
      {"/A/f.txt", "properties", host::kExecOk, nullptr, nullptr, 0, nullptr},
      {"/A/f.txt", "MODE X", host::kExecError, nullptr, nullptr, 0, "MODE X"},
      {"/A/f.txt", "MODE", host::kExecError, nullptr, nullptr, 0, "not supported"},
      {"/A/f.txt", "MODE AI", host::kExecError, nullptr, nullptr, 0, "MODE AI"},
      {"/A/f.txt", "frobnicate", host::kExecError, nullptr, nullptr, 0, "'frobnicate' is not supported"},
      {"/A/f.txt", "open now", host::kExecError, nullptr, nullptr, 0, "not supported"},
      {"/A/f.txt", "Open", host::kExecError, nullptr, nullptr, 0, "not supported"},
      {"/A", "chmod 700", host::kExecError, nullptr, nullptr, 0, "refused"},
      {"/A/", "chmod 700", host::kExecError, nullptr, nullptr, 0, "refused"},
      {"/A/<change Root>", "chmod 700", host::kExecError, nullptr, nullptr, 0, "refused"},
      {"/A/f.txt", "chmod ", host::kExecError, nullptr, nullptr, 0, "without a mode"},
      {"/A/f.txt", "chmod 644", host::kExecOk, nullptr, "site chmod 644 f.txt @A", 0, nullptr},
      {"/A/dir", "quote SITE HELP", host::kExecOk, nullptr, "quote SITE HELP @A", 0, nullptr},
      {"/A/dir", "quote  NOOP", host::kExecOk, nullptr, "quote NOOP @A", 0, nullptr},
      {"/A/dir", "quote", host::kExecError, nullptr, nullptr, 0, "not supported"},
      {"/A/dir", "quote ", host::kExecError, nullptr, nullptr, 0, "no command"},
      {"/A/dir", "quote   ", host::kExecError, nullptr, nullptr, 0, "no command"},
      {"/A/dir", "quote NOOP\r\nDELE f.txt", host::kExecError, nullptr, nullptr, 0, "line break"},
      {"/", "quote NOOP", host::kExecError, nullptr, nullptr, 0, "enter a connection first"},
      {"/Connections", "quote NOOP", host::kExecError, nullptr, nullptr, 0, "enter a connection first"},
  };
  for (const auto& c : cases) {
    // A fresh copy for each row, since the call may rewrite it.
    std::string name = c.name;
    hostLogLines().clear();
    server.calls.clear();
    const int editorBefore = editorCalls;
    EXPECT_EQ(main->FsExecuteFile(nullptr, name, c.verb), c.result) << c.name << " " << c.verb;
    EXPECT_EQ(name, c.nameAfter ? c.nameAfter : c.name) << c.name << " " << c.verb;
    // The whole list is compared, so an extra call fails as well as a missing one. A row without a
    // call expects an empty list.
    EXPECT_EQ(server.calls, c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{})
        << c.name << " " << c.verb;
    // The editor's counter runs on through the table, hence the difference.
    EXPECT_EQ(editorCalls - editorBefore, c.editor) << c.name << " " << c.verb;
    if (c.logged) {
      EXPECT_TRUE(hostLogContains(c.logged)) << c.name << " " << c.verb;
    }
    EXPECT_EQ(main->connectionName(), "A") << c.name << " " << c.verb << ": the session is kept";
  }
  EXPECT_EQ(main->transferMode(), "I") << "a refused MODE changes nothing";
}

TEST_F(DispatcherTest, QuoteRefusesCommandsThatWouldUpsetTheSession) {
  // These would change what the session relies on: its login, current folder, transfer settings or
  // data connection. The list also holds lower case, leading spaces and tabs between the words,
  // because a server would accept some of these spellings as the same command.
  for (const char* command : {"PASV", "EPSV", "PORT 127,0,0,1,4,1", "EPRT |1|127.0.0.1|1025|", "LIST", "NLST",
                              "MLSD", "RETR f.txt", "STOR f.txt", "APPE f.txt", "STOU", "USER other", "PASS x",
                              "ACCT x", "REIN", "AUTH TLS", "PBSZ 0", "PROT C", "CCC", "CWD /", "CDUP", "TYPE A",
                              "MODE S", "STRU F", "REST 5", "RNFR f.txt", "QUIT", "quit", "Retr f.txt", "  CWD /",
                              "\tCWD\t/", "LPSV", "XCWD /", "OPTS UTF8 OFF", "OPTS MLST type;size;", "opts utf8 on",
                              "LANG fr", "HOST ftp.example.org", "ADAT x", "MIC x", "CONF x", "ENC x"}) {
    std::string name = "/A/dir";
    hostLogLines().clear();
    EXPECT_EQ(main->FsExecuteFile(nullptr, name, std::string("quote ") + command), host::kExecError) << command;
    EXPECT_TRUE(hostLogContains("refused")) << command;
  }
  EXPECT_TRUE(server.calls.empty()) << "nothing was sent, nothing connected";
  // From here on the server says no. A command that is let through also ends in kExecError, so the
  // recorded call is what tells it from one refused here.
  server.commandResult = false;
  std::string name = "/A/dir";
  EXPECT_EQ(main->FsExecuteFile(nullptr, name, "quote SITE FOO"), host::kExecError);
  EXPECT_TRUE(server.called("quote SITE FOO @A"));
  // Only names the client to the server.
  EXPECT_EQ(main->FsExecuteFile(nullptr, name, "quote CLNT kestrel"), host::kExecError);
  EXPECT_TRUE(server.called("quote CLNT kestrel @A"));
}

// The mode belongs to the dispatcher, not to a session. "MODE A" comes before any login and is
// handed to the session made later; "MODE I" reaches the open session at once.
TEST_F(DispatcherTest, ModeSetsTheTransferTypeNowAndForLaterSessions) {
  std::string name = "/A/f.txt";
  EXPECT_EQ(main->FsExecuteFile(nullptr, name, "MODE A"), host::kExecOk);
  EXPECT_EQ(main->transferMode(), "A");
  list("/A");
  EXPECT_EQ(server.transferType, "A");
  EXPECT_EQ(main->FsExecuteFile(nullptr, name, "MODE I"), host::kExecOk);
  EXPECT_EQ(server.transferType, "I");
  server.commandResult = false;
  // The server's refusal of the command becomes the verb's error.
  EXPECT_EQ(main->FsExecuteFile(nullptr, name, "chmod 600"), host::kExecError);
}

TEST_F(DispatcherTest, OpenOnALinkNeedsItsFoldersListing) {
  // Listed elsewhere: the host opens it as a file, nothing is asked.
  server.directories[""].push_back(link("up"));
  // The target is scripted from the start, so the first "open" below fails to follow the link only
  // because its folder has not been listed.
  server.linkTargets["up"] = {FtpSession::DirectoryTarget::kInside, "dir"};
  list("/A/dir");
  server.calls.clear();
  std::string name = "/A/up";
  EXPECT_EQ(main->FsExecuteFile(nullptr, name, "open"), host::kExecYourself);
  EXPECT_TRUE(server.calls.empty());
  // Now the folder holding the link is listed, and the same call follows it.
  list("/A/");
  EXPECT_EQ(main->FsExecuteFile(nullptr, name, "open"), host::kExecSymlink);
  EXPECT_EQ(name, "/A/dir");
  // The link's own base: "" is the connection itself.
  server.linkTargets["up"] = {FtpSession::DirectoryTarget::kInside, ""};
  name = "/A/up";
  EXPECT_EQ(main->FsExecuteFile(nullptr, name, "open"), host::kExecSymlink);
  EXPECT_EQ(name, "/A");
  // A path the host's buffer cannot hold whole is refused, not cut.
  server.linkTargets["up"] = {FtpSession::DirectoryTarget::kInside, std::string(host::kMaxPath, 'd')};
  name = "/A/up";
  hostLogLines().clear();
  EXPECT_EQ(main->FsExecuteFile(nullptr, name, "open"), host::kExecError);
  // On a refusal the name stays as the caller passed it, and the next call relies on that.
  EXPECT_EQ(name, "/A/up");
  EXPECT_TRUE(hostLogContains("longer than the host takes"));
  // The longest that fits: "/A/" takes 3 characters and the rest is kMaxPath - 4, which makes
  // kMaxPath - 1 and leaves room for the terminator.
  server.linkTargets["up"] = {FtpSession::DirectoryTarget::kInside, std::string(host::kMaxPath - 1 - 3, 'd')};
  EXPECT_EQ(main->FsExecuteFile(nullptr, name, "open"), host::kExecSymlink);
  EXPECT_EQ(name.size(), static_cast<size_t>(host::kMaxPath - 1));
}

// The entry sits beside the connections but is none itself, so each call must fail without looking
// for a connection of that name and without disturbing the open one.
TEST_F(DispatcherTest, EveryOperationOnTheEditorEntryFailsQuietlyAndKeepsTheSession) {
  ASSERT_EQ(list("/A").size(), 3u);
  server.calls.clear();
  hostLogLines().clear();
  EXPECT_TRUE(list("/Connections").empty());
  EXPECT_TRUE(list("/Connections/").empty());
  EXPECT_NE(main->FsGetFile("/Connections", "/tmp/l", 0, nullptr), host::kFileOk);
  EXPECT_NE(main->FsPutFile("/Connections", "/tmp/l", 0), host::kFileOk);
  EXPECT_NE(main->FsPutFile("/Connections/x", "/tmp/l", 0), host::kFileOk);
  EXPECT_FALSE(main->FsMkDir("/Connections/x"));
  EXPECT_FALSE(main->FsRemoveDir("/Connections"));
  EXPECT_FALSE(main->FsDeleteFile("/Connections"));
  EXPECT_NE(main->FsRenMovFile("/Connections", "/A/x", true, false, nullptr), host::kFileOk);
  // The entry as a target, with overwrite set: the refusal must not depend on an existence check.
  EXPECT_NE(main->FsRenMovFile("/A/f.txt", "/Connections", true, true, nullptr), host::kFileOk);
  std::string name = "/Connections";
  EXPECT_EQ(main->FsExecuteFile(nullptr, name, "chmod 644"), host::kExecError);
  EXPECT_TRUE(server.calls.empty());
  EXPECT_TRUE(main->hasSession());
  EXPECT_EQ(main->connectionName(), "A");
  // The host may try such calls on its own, so they must not produce error lines for the user.
  for (const auto& line : hostLogLines()) EXPECT_NE(line.type, host::kMsgImportantError) << line.text;
}

TEST_F(DispatcherTest, ChangeRootIsInPanelListingsOnlyNotInWalks) {
  // The form of the path decides: without a slash at the end it is a panel's listing and gets the
  // entry, with one or more it is a walk and does not.
  EXPECT_EQ(list("/A"), (std::vector<std::string>{"<change Root>", "dir", "f.txt"}));
  EXPECT_EQ(list("/A/"), (std::vector<std::string>{"dir", "f.txt"}));
  EXPECT_EQ(list("/A//"), (std::vector<std::string>{"dir", "f.txt"}));
  server.directories[""].clear();
  // In an empty start folder the panel still shows the entry, so the user can still switch to the
  // server's root from there.
  EXPECT_EQ(list("/A"), std::vector<std::string>{"<change Root>"});
  EXPECT_TRUE(list("/A/").empty());
  // For a walk the same folder is empty, and that is not an error.
  EXPECT_EQ(firstError, host::kErrorNoMoreFiles);
}

TEST_F(DispatcherTest, AnySpellingOfTheRootOpensTheDeleteWindow) {
  for (const char* root : {"/", "//", "///"}) {
    main->FsStatusInfo(root, 0, 8);
    EXPECT_TRUE(list("/A/").empty()) << root;
    EXPECT_EQ(firstError, host::kErrorNoMoreFiles) << root;
    EXPECT_FALSE(main->FsRemoveDir("/A")) << root;
    EXPECT_TRUE(server.sessionsCreatedFor.empty()) << root;
    // Closed in every round, so that the next spelling has to open the window itself.
    main->FsStatusInfo(root, 1, 8);
  }
  EXPECT_EQ(list("/A/").size(), 2u);
}

// The user may keep the editor open for as long as they like: a worker that
// starts a background operation meanwhile copies its record and goes on, and
// the editor's changes arrive when the user saves.
TEST(DispatcherEditor, AWorkerOperationGoesOnWhileTheEditorIsOpen) {
  // Declared before the CMain, which keeps using the server through its sessions.
  FakeServer server;
  std::mutex mutex;
  std::condition_variable changed;
  // All three flags are guarded by the mutex above. They are needed beside the condition variable
  // because a notify sent before the other thread waits would otherwise be lost.
  bool editorOpen = false, workerDone = false, workerAnswered = false;
  std::string workerHost;
  CMain main(1, nullptr, captureHostLog, nullptr, fakeSessionFactory(server),
             [&](CConnectionMetadataList& list, std::recursive_mutex& recordsLock, const std::string&,
                 const std::string&, const std::string&) {
               std::string before;
               {
                 // The lock on the records is held just for this read. Were it still held during
                 // the wait below, the worker could not copy its record and both would stand still
                 // until the time limit.
                 std::lock_guard<std::recursive_mutex> hold(recordsLock);
                 before = list.findBySession("A")->getHost();
               }
               // Waiting releases this mutex, which the worker needs in order to set workerDone.
               std::unique_lock<std::mutex> wait(mutex);
               editorOpen = true;
               changed.notify_all();
               // Bounded only so that a regression fails instead of hanging.
               workerAnswered = changed.wait_for(wait, std::chrono::seconds(30), [&] { return workerDone; });
               // Released before the records are locked, so the two locks are never held together
               // here.
               wait.unlock();
               std::lock_guard<std::recursive_mutex> hold(recordsLock);
               // Builds on the host read before the wait, which gives "edited.127.0.0.1".
               list.findBySession("A")->setHost("edited." + before);
               return true;
             });
  auto* record = new CConnectionMetadata;
  record->setSession("A");
  record->setHost("127.0.0.1");
  record->setUsername("user");
  main.connections().addConnection(record);

  std::thread worker([&] {
    {
      // Holds the worker back until the editor is open, so its operation falls inside the time
      // that matters.
      std::unique_lock<std::mutex> wait(mutex);
      changed.wait(wait, [&] { return editorOpen; });
    }
    {
      // The inner block ends this use of the session before afterExport() closes the worker's
      // background session.
      const SessionUse use = main.checkConnection("/A/f.txt", true);
      workerHost = use.remote();
    }
    main.afterExport();
    // Reached only once the operation is complete; setting the flag lets the editor save and
    // return.
    std::lock_guard<std::mutex> hold(mutex);
    workerDone = true;
    changed.notify_all();
  });
  std::string name = "/Connections";
  // Runs the editor on this thread and comes back when it has closed, that is after the worker
  // reported or the limit passed.
  main.FsExecuteFile(nullptr, name, "open");
  // Joined before the checks, because workerHost is written by the worker without a lock.
  worker.join();

  EXPECT_TRUE(workerAnswered) << "the worker waited for the editor to close";
  EXPECT_EQ(workerHost, "f.txt");
  // One login, made for the worker; the editor itself needs none.
  EXPECT_EQ(server.sessionsCreatedFor, std::vector<std::string>{"A"});
  EXPECT_EQ(main.connections().findBySession("A")->getHost(), "edited.127.0.0.1");
}

}  // namespace
