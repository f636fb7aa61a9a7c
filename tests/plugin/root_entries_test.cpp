// The connections at the root as entries, against a scripted session:
// properties open the editor on the record, the host's Disconnect on a
// connection's path closes only its session, and a global record the user
// may not write is neither deleted nor renamed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "plugin/CMain.h"
#include "tests/plugin/FakeSession.h"
#include "tests/plugin/host_log_capture.h"
#include "tests/plugin/temp_dir.h"
#include "tests/support/run_as.h"

namespace {

// Drives CMain through the calls a host makes, with fake sessions and two connections files in a
// temporary folder: G in the global one, A and B in the user's. SetUp writes the files and points
// TOTALCMD and USERPROFILE at them, so makeMain must come after it to see these records. The tests
// then judge by the sessions left open, the captured host log, the names passed to the editor
// callback and the text of the files on disk.
constexpr int kStatusStart = 0, kStatusEnd = 1, kOpDelete = 8;

// A file that cannot be opened gives an empty string, not an error.
std::string contentOf(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class RootEntriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"TOTALCMD", "USERPROFILE"}) {
      const char* value = std::getenv(name);
      // The flag keeps an unset variable apart from one set to the empty string; both are saved
      // with the value "", but TearDown must unset the first and set the second.
      saved.emplace_back(name, value ? value : "", value != nullptr);
    }
    ::chmod(dir.path().c_str(), 0755);
    dir.write("g/kestrel_connections.xml", connectionsXml({"G"}, true));
    dir.write("u/kestrel_connections.xml", connectionsXml({"A", "B"}));
    setenv("TOTALCMD", dir.file("g").c_str(), 1);
    setenv("USERPROFILE", dir.file("u").c_str(), 1);
    hostLogLines().clear();
  }
  void TearDown() override {
    for (const auto& [name, value, wasSet] : saved)
      if (wasSet) setenv(name.c_str(), value.c_str(), 1);
      else unsetenv(name.c_str());
  }
  std::unique_ptr<CMain> makeMain() {
    // The editor callback captures the fixture and the factory its server, so the returned plugin
    // must not outlive the test.
    auto main = std::make_unique<CMain>(
        1, nullptr, captureHostLog, nullptr, fakeSessionFactory(server),
        [this](CConnectionMetadataList&, std::recursive_mutex&, const std::string&, const std::string&,
               const std::string& selected) {
          // Stands in for the dialog: it notes which record was selected and reports success
          // without showing anything.
          editorOpenedOn.push_back(selected);
          return true;
        });
    main->FsSetDefaultParams();
    return main;
  }

  std::vector<std::tuple<std::string, std::string, bool>> saved;
  FakeServer server;
  TempDir dir;
  std::vector<std::string> editorOpenedOn;
};

TEST_F(RootEntriesTest, PropertiesOfAConnectionOpenTheEditorOnItsRecord) {
  auto main = makeMain();
  // An editor opened with nothing selected differs from no editor at all: "/" must leave one empty
  // name in editorOpenedOn, while "/A/dir" must leave the list empty.
  const struct {
    const char* name;
    const char* opensOn;  // null: no editor
  } cases[] = {{"/A", "A"}, {"/B/", "B"}, {"/", ""}, {"/Connections", ""}, {"/A/dir", nullptr},
               {"/Quick connect", nullptr}};
  for (const auto& c : cases) {
    editorOpenedOn.clear();
    std::string name = c.name;
    EXPECT_EQ(main->FsExecuteFile(nullptr, name, "properties"), host::kExecOk) << c.name;
    EXPECT_EQ(editorOpenedOn, c.opensOn ? std::vector<std::string>{c.opensOn} : std::vector<std::string>{})
        << c.name;
  }
  // Showing properties must not log in anywhere.
  EXPECT_TRUE(server.sessionsCreatedFor.empty());
}

// Each connection is announced at its own path; the host's Disconnect then
// names that path.
TEST_F(RootEntriesTest, EachConnectionIsAnnouncedAndDisconnectedAtItsOwnPath) {
  auto main = makeMain();
  // The first path part picks the connection and the rest is the remote path: "/A/dir" gives
  // "dir", "/B" gives an empty one.
  ASSERT_TRUE(main->checkConnection("/A/dir", true).remote() == "dir");
  ASSERT_TRUE(main->checkConnection("/B", true).remote().empty());
  EXPECT_TRUE(hostLogHas(host::kMsgConnect, "CONNECT /A"));
  EXPECT_TRUE(hostLogHas(host::kMsgConnect, "CONNECT /B"));

  EXPECT_TRUE(main->FsDisconnect("/A"));
  EXPECT_FALSE(main->hasSession("A"));
  EXPECT_TRUE(main->hasSession("B"));
  EXPECT_TRUE(main->FsDisconnect("/"));
  EXPECT_FALSE(main->hasSession());
}

// A deleted record leaves no session behind that still logs in with it.
TEST_F(RootEntriesTest, DeletingARecordClosesItsSession) {
  auto main = makeMain();
  main->checkConnection("/A", true);
  ASSERT_TRUE(main->hasSession("A"));
  // The delete is bracketed by a start and an end notice, as a host sends them around an
  // operation.
  main->FsStatusInfo("/", kStatusStart, kOpDelete);
  EXPECT_TRUE(main->FsRemoveDir("/A/"));
  main->FsStatusInfo("/", kStatusEnd, kOpDelete);
  EXPECT_FALSE(main->hasSession("A"));
  EXPECT_EQ(main->connections().findBySession("A"), nullptr);
  // The quotes are part of the search, so only a whole attribute value A matches, not the letter
  // inside other text.
  EXPECT_EQ(contentOf(dir.file("u/kestrel_connections.xml")).find("\"A\""), std::string::npos);
}

TEST_F(RootEntriesTest, AGlobalRecordTheUserMayNotWriteIsRefused) {
  const std::string globalFile = dir.file("g/kestrel_connections.xml");
  const std::string before = contentOf(globalFile);
  // Fails only when root cannot hand the folder over; for any other user the second half is true
  // and the chown result does not matter. User 65534 needs to own its folder and file to save the
  // later delete of A.
  ASSERT_EQ(::chown(dir.file("u").c_str(), 65534, 65534) == 0 || ::geteuid() != 0, true);
  ASSERT_EQ(::chown(dir.file("u/kestrel_connections.xml").c_str(), 65534, 65534) == 0 || ::geteuid() != 0, true);
  ::chmod(dir.file("g").c_str(), 0755);
  ::chmod(globalFile.c_str(), 0644);
  // The steps report through the returned string: empty means all went well, otherwise it names
  // the first step that did not.
  const std::string failure = kestrel::test::runAs(65534, 65534, [&]() -> std::string {
    // Checks the premise first: if this user could write the global file, there would be no reason
    // for a refusal.
    if (::access(globalFile.c_str(), W_OK) == 0) return "the global file is writable; the case cannot be made";
    auto main = makeMain();
    main->FsStatusInfo("/", kStatusStart, kOpDelete);
    const bool deleted = main->FsRemoveDir("/G");
    main->FsStatusInfo("/", kStatusEnd, kOpDelete);
    if (deleted) return "the global record was deleted";
    if (!hostLogContains("Cannot delete the connection G: it is a global connection, and you may not change"))
      return "no line says why the delete was refused";
    if (main->FsRenMovFile("/G", "/H", true, false, nullptr) != host::kFileWriteError) return "G was renamed";
    if (!hostLogContains("Cannot rename the connection G to H: it is a global connection"))
      return "no line says why the rename was refused";
    // Neither refused call may have dropped the record from memory, even though the file is
    // untouched.
    if (!main->connections().findBySession("G")) return "G is gone from the list";
    // The user's own records still go.
    main->FsStatusInfo("/", kStatusStart, kOpDelete);
    // Shows that the refusals depend on the record's file and do not block deletes in general.
    const bool userDeleted = main->FsRemoveDir("/A");
    main->FsStatusInfo("/", kStatusEnd, kOpDelete);
    return userDeleted ? "" : "the user's record A was not deleted";
  });
  EXPECT_EQ(failure, "");
  // Compares the whole text, so even a rewrite that kept G but changed its layout would fail.
  EXPECT_EQ(contentOf(globalFile), before);
  EXPECT_EQ(contentOf(dir.file("u/kestrel_connections.xml")).find("\"A\""), std::string::npos);
}

}  // namespace
