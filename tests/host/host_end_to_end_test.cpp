// build/kestrel against the built plugin, as a user runs it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/plugin/temp_dir.h"

namespace {

struct HostRun {
  int status = -1;
  std::string out, err;
};

class HostEndToEnd : public ::testing::Test {
 protected:
  // Runs the host with the profile's directories; stdin from `input`.
  HostRun run(const std::string& arguments, const std::string& input = "") {
    dir.write("stdin", input);
    const std::string command = "cd " + dir.path() + " && env -u DISPLAY -u WAYLAND_DISPLAY TOTALCMD=" +
                                dir.file("global") + " USERPROFILE=" + dir.file("user") + " " KESTREL_BINARY_DIR
                                "/kestrel " + arguments + " <stdin >out 2>err";
    HostRun result;
    const int raw = std::system(command.c_str());
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = slurp(dir.file("out"));
    result.err = slurp(dir.file("err"));
    return result;
  }
  static std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  TempDir dir;
};

TEST_F(HostEndToEnd, RootListingShowsTheConnectionsAndTheInitLines) {
  dir.write("user/kestrel_connections.xml", connectionsXml({"A", "B"}));
  HostRun r = run("ls /");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(" A\n"), std::string::npos) << r.out;
  EXPECT_LT(r.out.find(" A\n"), r.out.find(" B\n"));
  EXPECT_LT(r.out.find(" B\n"), r.out.find(" Connections\n"));
  EXPECT_EQ(r.err.rfind("[connect] CONNECT /\n[details] Init done!\n", 0), 0u) << r.err;
}

// Without connections the root still offers the editor's entry.
TEST_F(HostEndToEnd, RootWithoutConnectionsListsOnlyTheEditorEntry) {
  HostRun r = run("ls /");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "-?????????               0 -                Connections\n");
}

TEST_F(HostEndToEnd, FailuresNameTheHostResultAndStopTheScript) {
  HostRun r = run("", "rmdir /A/x\nls /\n");
  EXPECT_NE(r.status, 0);
  const size_t initDone = r.err.find("[details] Init done!\n");
  ASSERT_NE(initDone, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("[details] !!!!FsRemoveDir\n"), initDone + std::string("[details] Init done!\n").size())
      << r.err;
  EXPECT_NE(r.err.find("rmdir /A/x: failed (result 0)"), std::string::npos) << r.err;

  r = run("get /A/f.txt local.txt");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("failed with result 3 (read error)"), std::string::npos) << r.err;
}

TEST_F(HostEndToEnd, EditorSaysWhyItCannotOpenWithoutADisplay) {
  HostRun r = run("exec /Connections open");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("go to /"), std::string::npos);
  EXPECT_NE(r.err.find("[error]"), std::string::npos) << r.err;
}

}  // namespace
