// The built plugin loaded as a host loads it, driven through its exports.
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/host_abi.h"
#include "tests/plugin/temp_dir.h"

namespace {

struct Line {
  int type;
  std::string text;
  bool operator==(const Line& o) const { return type == o.type && text == o.text; }
};
std::vector<Line> gLines;
void hostLog(int, int type, char* text) { gLines.push_back({type, text}); }

class Plugin {
 public:
  Plugin() {
    handle = dlopen(KESTREL_BINARY_DIR "/kestrel.wfx", RTLD_NOW | RTLD_LOCAL);
    if (!handle) ADD_FAILURE() << dlerror();
  }
  ~Plugin() {
    if (handle) dlclose(handle);
  }
  template <typename F>
  F get(const char* name) {
    void* symbol = handle ? dlsym(handle, name) : nullptr;
    if (!symbol) ADD_FAILURE() << "missing export " << name;
    return reinterpret_cast<F>(symbol);
  }
  void init() {
    gLines.clear();
    get<int (*)(int, host::ProgressCallback, host::LogCallback, host::RequestCallback)>("FsInit")(
        5, nullptr, hostLog, nullptr);
  }
  void* handle = nullptr;
};

class ExportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The plugin reads its files from here; the editor finds no display.
    setenv("TOTALCMD", profile.file("global").c_str(), 1);
    setenv("USERPROFILE", profile.file("user").c_str(), 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
  }
  TempDir profile;
  Plugin plugin;
};

// Declared first: it must see the plugin before any FsInit in this process.
TEST_F(ExportsTest, CallsBeforeInitAreHarmless) {
  plugin.get<void (*)(host::DefaultParams*)>("FsSetDefaultParams")(nullptr);
  char root[] = "/";
  host::FindData record{};
  EXPECT_EQ(plugin.get<host::Handle (*)(char*, host::FindData*)>("FsFindFirst")(root, &record),
            host::invalidHandle());
  char path[] = "/A/x";
  EXPECT_EQ(plugin.get<int (*)(char*)>("FsMkDir")(path), 0);
  EXPECT_EQ(plugin.get<int (*)(char*)>("FsRemoveDir")(path), 0);
  plugin.get<void (*)(char*, int, int)>("FsStatusInfo")(root, 0, 8);
}

TEST_F(ExportsTest, DefaultRootNameIsCutToTheBuffer) {
  auto rootName = plugin.get<void (*)(char*, int)>("FsGetDefRootName");
  char wide[256];
  rootName(wide, sizeof wide);
  EXPECT_STREQ(wide, "RIRA Connections");
  char narrow[8];
  std::memset(narrow, 'x', sizeof narrow);
  rootName(narrow, sizeof narrow);
  EXPECT_STREQ(narrow, "RIRA Co");
}

TEST_F(ExportsTest, InitSaysConnectThenInitDone) {
  plugin.init();
  ASSERT_GE(gLines.size(), 2u);
  EXPECT_EQ(gLines[0], (Line{host::kMsgConnect, "CONNECT /"}));
  EXPECT_EQ(gLines[1], (Line{host::kMsgDetails, "Init done!"}));
}

// Without connections the plugin's entries are still there: the only ways
// for a new user to add the first one or to open one.
TEST_F(ExportsTest, RootWithoutConnectionsListsOnlyThePluginsEntries) {
  plugin.init();
  plugin.get<void (*)(host::DefaultParams*)>("FsSetDefaultParams")(nullptr);
  char root[] = "/";
  host::FindData record{};
  host::Handle handle = plugin.get<host::Handle (*)(char*, host::FindData*)>("FsFindFirst")(root, &record);
  ASSERT_NE(handle, host::invalidHandle());
  EXPECT_STREQ(record.cFileName, "Connections");
  ASSERT_TRUE(plugin.get<int (*)(host::Handle, host::FindData*)>("FsFindNext")(handle, &record));
  EXPECT_STREQ(record.cFileName, "Quick connect");
  EXPECT_FALSE(plugin.get<int (*)(host::Handle, host::FindData*)>("FsFindNext")(handle, &record));
  plugin.get<int (*)(host::Handle)>("FsFindClose")(handle);
}

TEST_F(ExportsTest, RootListsTheConnectionsOfTheUserFile) {
  profile.write("user/kestrel_connections.xml", connectionsXml({"A", "B"}));
  plugin.init();
  plugin.get<void (*)(host::DefaultParams*)>("FsSetDefaultParams")(nullptr);
  char root[] = "/";
  host::FindData record{};
  host::Handle handle = plugin.get<host::Handle (*)(char*, host::FindData*)>("FsFindFirst")(root, &record);
  ASSERT_NE(handle, host::invalidHandle());
  std::vector<std::string> names{record.cFileName};
  auto next = plugin.get<int (*)(host::Handle, host::FindData*)>("FsFindNext");
  int more;
  while ((more = next(handle, &record)) == 1) names.push_back(record.cFileName);
  EXPECT_EQ(more, 0);
  EXPECT_EQ(errno, 18);
  EXPECT_EQ(plugin.get<int (*)(host::Handle)>("FsFindClose")(handle), 0);
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "Connections", "Quick connect"}));
}

TEST_F(ExportsTest, RemoveDirLogsFirstAndBoolResultsAreZeroOrOne) {
  plugin.init();
  gLines.clear();
  char path[] = "/A/x";
  EXPECT_EQ(plugin.get<int (*)(char*)>("FsRemoveDir")(path), 0);
  ASSERT_FALSE(gLines.empty());
  EXPECT_EQ(gLines[0], (Line{host::kMsgDetails, "!!!!FsRemoveDir"}));
  EXPECT_EQ(plugin.get<int (*)(char*)>("FsDisconnect")(path), 1);
  char connection[] = "/A";
  EXPECT_EQ(plugin.get<int (*)(char*)>("FsMkDir")(connection), 0);
}

TEST_F(ExportsTest, RenameFlagsAreReadFromTheirLowestByte) {
  plugin.init();
  auto renMov = plugin.get<int (*)(char*, char*, int, int, host::RemoteInfo*)>("FsRenMovFile");
  char from[] = "/A/x", to[] = "/A/y";
  // Garbage above true: a move, which then fails to connect. (Garbage above
  // false is a copy; the end-to-end operations show it copying.)
  EXPECT_EQ(renMov(from, to, 0x24cf4701, 0, nullptr), host::kFileWriteError);
}

TEST_F(ExportsTest, ExecuteCopiesTheNewNameBackOnlyForMinusTwo) {
  plugin.init();
  auto execute = plugin.get<int (*)(void*, char*, char*)>("FsExecuteFile");
  char name[host::kMaxPath] = "/Connections";
  char open[] = "open";
  EXPECT_EQ(execute(nullptr, name, open), host::kExecSymlink);
  EXPECT_STREQ(name, "/");
  // A file: the host opens it itself; the name stays.
  char file[host::kMaxPath] = "/A/f.txt";
  EXPECT_EQ(execute(nullptr, file, open), host::kExecYourself);
  EXPECT_STREQ(file, "/A/f.txt");
}

// The host calls FsRenMovFile from a worker thread while its main thread
// may wait for our lock: an export there must never put up a dialog.
TEST_F(ExportsTest, OnlyTheInitThreadMayPrompt) {
  plugin.init();
  auto execute = plugin.get<int (*)(void*, char*, char*)>("FsExecuteFile");
  auto refusedOnThisThread = [] {
    for (const auto& line : gLines)
      if (line.text.find("not allowed to show a dialog") != std::string::npos) return true;
    return false;
  };
  std::thread worker([&] {
    char name[host::kMaxPath] = "/Connections";
    char open[] = "open";
    execute(nullptr, name, open);
  });
  worker.join();
  EXPECT_TRUE(refusedOnThisThread());

  gLines.clear();
  char name[host::kMaxPath] = "/Connections";
  char open[] = "open";
  execute(nullptr, name, open);
  EXPECT_FALSE(refusedOnThisThread());  // refused only for want of a display
}

// A host that exits without unloading the plugin: the teardown then runs
// from the exit handlers and must not touch objects they already destroyed.
TEST(PluginExit, ExitWithoutUnloadingIsClean) {
  for (bool initialised : {false, true}) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      void* handle = dlopen(KESTREL_BINARY_DIR "/kestrel.wfx", RTLD_NOW | RTLD_LOCAL);
      if (!handle) _exit(2);
      if (initialised) {
        reinterpret_cast<int (*)(int, void*, void*, void*)>(dlsym(handle, "FsInit"))(0, nullptr, nullptr, nullptr);
        reinterpret_cast<void (*)(void*)>(dlsym(handle, "FsSetDefaultParams"))(nullptr);
      }
      std::exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "initialised=" << initialised << " signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "initialised=" << initialised;
  }
}

}  // namespace
