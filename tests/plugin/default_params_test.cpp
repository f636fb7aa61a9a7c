// Where the connection files are found, and that each is read once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "plugin/CMain.h"
#include "tests/plugin/FakeSession.h"
#include "tests/plugin/temp_dir.h"

namespace {

// Checks which connection files a CMain picks from the environment, in what order their records
// are listed, and when a changed file is read again. Each test writes files into a temporary
// folder, points the variables at them, then builds a CMain and calls FsSetDefaultParams. The
// results are read either straight from the connection list or through a root listing, which is
// also the moment a changed file is noticed.
std::vector<std::string> sessions(CMain& main) {
  std::vector<std::string> names;
  for (auto* record : main.connections().getConnections()) names.push_back(record->getSession());
  return names;
}

// Gives each test an environment without the four variables and puts the old one back afterwards,
// so the settings of the machine that runs the tests play no part through them.
class DefaultParamsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"TOTALCMD", "USERPROFILE", "XDG_CONFIG_HOME", "HOME"}) {
      const char* value = std::getenv(name);
      // Keeps whether the variable was set beside its value, because an empty variable and an
      // unset one would otherwise look the same in TearDown.
      saved.emplace_back(name, value ? value : "", value != nullptr);
      unsetenv(name);
    }
  }
  void TearDown() override {
    for (const auto& [name, value, wasSet] : saved)
      if (wasSet) setenv(name.c_str(), value.c_str(), 1);
      else unsetenv(name.c_str());
  }
  // Called by a test after its files and variables are in place.
  std::unique_ptr<CMain> makeMain() {
    return std::make_unique<CMain>(1, nullptr, nullptr, nullptr, fakeSessionFactory(server), nullptr);
  }

  std::vector<std::tuple<std::string, std::string, bool>> saved;
  FakeServer server;
  TempDir dir;
};

TEST_F(DefaultParamsTest, GlobalFileFirstThenUserFileAndOnlyOnce) {
  dir.write("g/kestrel_connections.xml", connectionsXml({"G1"}, true));
  dir.write("u/kestrel_connections.xml", connectionsXml({"U1", "U2"}));
  setenv("TOTALCMD", dir.file("g").c_str(), 1);
  setenv("USERPROFILE", dir.file("u").c_str(), 1);
  auto main = makeMain();
  main->FsSetDefaultParams();
  EXPECT_EQ(main->globalConnectionsFile(), dir.file("g/kestrel_connections.xml"));
  EXPECT_EQ(main->userConnectionsFile(), dir.file("u/kestrel_connections.xml"));
  // The global file's record stands before those of the user's file.
  EXPECT_EQ(sessions(*main), (std::vector<std::string>{"G1", "U1", "U2"}));

  // The Linux host calls again later; nothing may be listed twice.
  main->FsSetDefaultParams();
  EXPECT_EQ(sessions(*main).size(), 3u);
}

TEST_F(DefaultParamsTest, OneFileBehindBothPathsIsReadOnce) {
  dir.write("both/kestrel_connections.xml", connectionsXml({"S1", "S2"}));
  setenv("TOTALCMD", dir.file("both").c_str(), 1);
  // The added slash makes the two values differ as text although they name one folder.
  setenv("USERPROFILE", (dir.file("both") + "/").c_str(), 1);
  auto main = makeMain();
  main->FsSetDefaultParams();
  EXPECT_EQ(sessions(*main), (std::vector<std::string>{"S1", "S2"}));
  EXPECT_FALSE(main->userConnectionsFile().empty());
}

TEST_F(DefaultParamsTest, LinuxFallbacksWhenTheVariablesAreUnset) {
  setenv("XDG_CONFIG_HOME", dir.file("xdg").c_str(), 1);
  setenv("HOME", dir.file("home").c_str(), 1);
  dir.write("xdg/kestrel/kestrel_connections.xml", connectionsXml({"X"}));
  auto main = makeMain();
  main->FsSetDefaultParams();
  EXPECT_EQ(main->globalConnectionsFile(), "/etc/kestrel/kestrel_connections.xml");
  EXPECT_EQ(main->userConnectionsFile(), dir.file("xdg/kestrel/kestrel_connections.xml"));
  EXPECT_NE(sessions(*main).end(), std::find(sessions(*main).begin(), sessions(*main).end(), "X"));

  // Without XDG_CONFIG_HOME the user's folder is .config under HOME.
  unsetenv("XDG_CONFIG_HOME");
  auto second = makeMain();
  second->FsSetDefaultParams();
  // No file was written there: the path is reported all the same.
  EXPECT_EQ(second->userConnectionsFile(), dir.file("home/.config/kestrel/kestrel_connections.xml"));
}

}  // namespace

namespace {

// Goes through the same calls the host makes. FsFindFirst already fills the first record, hence
// the do loop; a null handle gives an empty list.
std::vector<std::string> rootNames(CMain& main) {
  host::FindData record{};
  std::vector<std::string> names;
  CLookup* handle = main.FsFindFirst("/", record);
  if (!handle) return names;
  do names.push_back(record.cFileName);
  while (main.FsFindNext(handle, record));
  main.FsFindClose(handle);
  return names;
}

// Moves the file's time so that a change within one clock tick still counts.
void touchLater(const std::string& path, int seconds) {
  std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(seconds));
}

// Another program's change to a file is seen at the next root listing, in
// the start-up order; a file that no longer reads keeps what it had.
TEST_F(DefaultParamsTest, RootListingReadsAChangedFileAgain) {
  dir.write("g/kestrel_connections.xml", connectionsXml({"G1"}, true));
  dir.write("u/kestrel_connections.xml", connectionsXml({"U1"}));
  setenv("TOTALCMD", dir.file("g").c_str(), 1);
  setenv("USERPROFILE", dir.file("u").c_str(), 1);
  auto main = makeMain();
  main->FsSetDefaultParams();
  EXPECT_EQ(rootNames(*main), (std::vector<std::string>{"G1", "U1", "Connections", "Quick connect"}));

  // The user's file is changed first and the global one second, yet the global records must still
  // be listed first.
  dir.write("u/kestrel_connections.xml", connectionsXml({"U1", "U2"}));
  touchLater(dir.file("u/kestrel_connections.xml"), 5);
  dir.write("g/kestrel_connections.xml", connectionsXml({"G0", "G1"}, true));
  touchLater(dir.file("g/kestrel_connections.xml"), 5);
  EXPECT_EQ(rootNames(*main), (std::vector<std::string>{"G0", "G1", "U1", "U2", "Connections", "Quick connect"}));

  // The broken element is not closed before its parent, so this is not well-formed XML.
  dir.write("u/kestrel_connections.xml", "<connections><broken</connections>");
  // Rewriting gives the file the current time again, so adding 5 seconds once more could land on
  // the earlier stamp; 10 keeps the two apart.
  touchLater(dir.file("u/kestrel_connections.xml"), 10);
  EXPECT_EQ(rootNames(*main), (std::vector<std::string>{"G0", "G1", "U1", "U2", "Connections", "Quick connect"}));
  ASSERT_NE(main->connections().fileState(dir.file("u/kestrel_connections.xml")), nullptr);
  EXPECT_FALSE(main->connections().fileState(dir.file("u/kestrel_connections.xml"))->readable);
}

}  // namespace
