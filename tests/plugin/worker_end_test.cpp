// The built plugin under a host that marshals a worker thread's progress
// reports to its main thread and serves them only between exports
// (tests/support/marshalling_host.h), with servers that stall or go silent:
// the user's Disconnect and the library's unload during a worker's download
// return within a second, and the worker's export answers as a broken
// transfer does; no export of the main thread outlives its limits while a
// worker waits for it.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "connections/CConnectionMetadata.h"
#include "connections/CConnectionMetadataList.h"
#include "platform/host_abi.h"
#include "tests/support/login_script.h"
#include "tests/support/marshalling_host.h"
#include "tests/support/plugin_under_test.h"
#include "tests/support/recording_host.h"
#include "tests/support/scripted_ftp_server.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using kestrel::test::FtpScript;
using kestrel::test::HostRecorder;
using kestrel::test::MarshallingHost;
using kestrel::test::PluginUnderTest;
using kestrel::test::ScriptedFtpServer;
using kestrel::test::TempDir;
using Clock = std::chrono::steady_clock;

constexpr auto kPromptly = 1s;  // what Disconnect and the unload may take
constexpr auto kLong = 30s;     // for waits that end much sooner unless the plugin hangs
constexpr int kStatusStart = 0, kStatusEnd = 1, kOpGetMultiBackground = 19;
constexpr size_t kUploadSize = 4 << 20;

long long millisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A worker's download of f.bin that stalls: a megabyte arrives (several
// progress reports), then the server sends nothing more and keeps both
// connections open. `stalledAt` receives the number of steps played by then.
FtpScript stalledDownload(size_t& stalledAt) {
  FtpScript script = kestrel::test::loginScript();
  script.respond("TYPE I", "200 ok\r\n")
      .respond("CWD /home/ftp", "250 ok\r\n")
      .expect("PASV")
      .pasv()
      .acceptData()
      .respond("RETR f.bin", "150 Opening data connection\r\n")
      .dataSendUntilClosed(std::string(1 << 20, 'k'));
  stalledAt = script.steps().size();
  script.silenceForever();
  return script;
}

// A worker's upload of up.bin whose server reads every byte and never
// confirms: the existence check (SIZE refused, an empty "LIST -a", which
// plain LIST confirms once), then the transfer. `receivedAt`: the steps played once the client closed the data
// connection.
FtpScript unconfirmedUpload(size_t& receivedAt) {
  FtpScript script = kestrel::test::loginScript();
  script.respond("TYPE I", "200 ok\r\n")
      .respond("CWD /home/ftp", "250 ok\r\n")
      .respond("SIZE up.bin", "550 no such file\r\n")
      .expect("PASV")
      .pasv()
      .acceptData()
      .respond("LIST -a", "150 Here it comes\r\n")
      .dataClose()
      .send("226 ok\r\n")
      .expect("PASV")
      .pasv()
      .acceptData()
      .respond("LIST", "150 Here it comes\r\n")
      .dataClose()
      .send("226 ok\r\n")
      .expect("PASV")
      .pasv()
      .acceptData()
      .respond("STOR up.bin", "150 Go ahead\r\n")
      .dataReceiveAll(std::chrono::milliseconds(kLong));
  receivedAt = script.steps().size();
  script.silenceForever();
  return script;
}

// The background operation of a host: the status notifications around one
// download.
int backgroundDownload(PluginUnderTest& plugin, const std::string& remote, const std::string& local) {
  plugin.statusInfo("/A/", kStatusStart, kOpGetMultiBackground);
  const int result = plugin.getFile(remote, local, 0);
  plugin.statusInfo("/A/", kStatusEnd, kOpGetMultiBackground);
  return result;
}

// A profile whose connections name scripted servers on 127.0.0.1.
class Profile {
 public:
  Profile() : mDir("kestrel-worker-end") {
    std::filesystem::create_directories(mDir.path() + "/global");
    std::filesystem::create_directories(mDir.path() + "/user");
  }
  void add(const std::string& name, uint16_t port) {
    auto* record = new CConnectionMetadata();
    record->setSession(name);
    record->setHost("127.0.0.1");
    record->setPort(port);
    record->setUsername("user");
    record->setPassword("pw");
    mList.addConnection(record);
  }
  // Writes the files and points the plugin's variables at them.
  bool write() {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("TOTALCMD", (mDir.path() + "/global").c_str(), 1);
    ::setenv("USERPROFILE", (mDir.path() + "/user").c_str(), 1);
    return saveConnections(mList.getConnections(), mDir.path() + "/global/kestrel_connections.xml",
                           mDir.path() + "/user/kestrel_connections.xml");
  }
  std::string local(const std::string& name) const { return mDir.path() + "/" + name; }

 private:
  TempDir mDir;
  CConnectionMetadataList mList;
};

// A whole download of f.bin: `size` bytes, announced in the 150, then the
// data connection's close and the 226.
FtpScript wholeDownload(size_t size) {
  FtpScript script = kestrel::test::loginScript();
  script.respond("TYPE I", "200 ok\r\n")
      .respond("CWD /home/ftp", "250 ok\r\n")
      .expect("PASV")
      .pasv()
      .acceptData()
      .respond("RETR f.bin", "150 Opening BINARY mode data connection for f.bin (" + std::to_string(size) +
                                 " bytes)\r\n")
      .dataSend(std::string(size, 'w'))
      .dataClose()
      .send("226 Transfer complete\r\n");
  return script;
}

// The plugin loaded as the host loads it, with the profile's connections.
class LoadedPlugin : public ::testing::Test {
 protected:
  void load() {
    ASSERT_TRUE(mProfile.write());
    mPlugin = std::make_unique<PluginUnderTest>(KESTREL_BINARY_DIR "/kestrel.wfx");
    ASSERT_TRUE(mPlugin->loaded()) << mPlugin->error();
    mPlugin->start(3, mRecorder);
  }

  Profile mProfile;
  HostRecorder mRecorder{false};
  std::unique_ptr<PluginUnderTest> mPlugin;
};

// ---------------------------------------------------------------- thread end

using WorkerThreadEnd = LoadedPlugin;

// A worker whose host never sends the status end: its session closes when
// the thread ends, and the next worker (whatever id the system gives it)
// logs in afresh rather than finding that session.
TEST_F(WorkerThreadEnd, ClosesItsSessionsAndTheNextWorkerLogsInAfresh) {
  ScriptedFtpServer server({wholeDownload(3), wholeDownload(3)});
  mProfile.add("A", server.port());
  load();
  for (int worker = 1; worker <= 2; ++worker) {
    int result = -1;
    std::thread([&] {
      mPlugin->statusInfo("/A/", kStatusStart, kOpGetMultiBackground);
      result = mPlugin->getFile("/A/f.bin", mProfile.local("f" + std::to_string(worker)), 0);
    }).join();
    EXPECT_EQ(result, host::kFileOk) << mRecorder.dump();
    EXPECT_TRUE(server.waitForClientCloses(worker, kLong)) << "worker " << worker << "\n" << mRecorder.dump();
  }
  EXPECT_EQ(server.connectionsAccepted(), 2);
  EXPECT_TRUE(server.errors().empty()) << ::testing::PrintToString(server.errors());
}

// ---------------------------------------------------------------- limits

using MarshalledWorker = LoadedPlugin;

// The main thread works while a worker waits in a report for it: a
// browsing session whose keep-alive got no answer, and a server that went
// silent. Each export ends within its own limit (the keep-alive's 10 s, the
// 30 s reply limit), and the worker's download, which waited all that time
// without a limit of its own running, then ends whole.
TEST_F(MarshalledWorker, NoExportOutlivesItsLimitWhileAWorkerWaitsForTheMainThread) {
  constexpr size_t kSize = 1 << 20;
  ScriptedFtpServer download(wholeDownload(kSize));
  FtpScript goesQuiet = kestrel::test::loginScript();
  goesQuiet.respond("TYPE I", "200 ok\r\n").respond("CWD /home/ftp", "250 ok\r\n")
      .respond("MKD x", "257 \"/home/ftp/x\" created\r\n")
      .expect()   // the keep-alive's command, never answered
      .expect();  // ends when the keep-alive lets the connection go
  // The operation's new login: back to the folder, the type, the command.
  FtpScript again = kestrel::test::loginScript();
  again.respond("CWD /home/ftp", "250 ok\r\n")
      .respond("TYPE I", "200 ok\r\n")
      .respond("CWD /home/ftp", "250 ok\r\n")
      .respond("MKD y", "257 \"/home/ftp/y\" created\r\n");
  ScriptedFtpServer quiet({goesQuiet, again});
  FtpScript silent = kestrel::test::loginScript();
  // Reads the next command and answers nothing; gone once the client gives
  // up, so that a new login is refused at once.
  silent.respond("FEAT", "502 no\r\n").expect().expect();
  ScriptedFtpServer silentServer(silent);
  mProfile.add("A", download.port());
  mProfile.add("Quiet", quiet.port());
  mProfile.add("Silent", silentServer.port());
  ::setenv("KESTREL_TEST_KEEPALIVE_MS", "100,1800000", 1);
  load();
  ::unsetenv("KESTREL_TEST_KEEPALIVE_MS");
  ASSERT_EQ(mPlugin->mkDir("/Quiet/x"), 1) << mRecorder.dump();

  MarshallingHost host(mRecorder);
  int result = -1;
  host.startWorker([&] { result = backgroundDownload(*mPlugin, "/A/f.bin", mProfile.local("f.bin")); });
  ASSERT_TRUE(host.waitForWaitingReport(kLong)) << mRecorder.dump();

  // The keep-alive's command, after the login's three and the three above.
  ASSERT_TRUE(quiet.waitForCommands(7, kLong)) << ::testing::PrintToString(quiet.commands());
  auto asked = Clock::now();
  EXPECT_EQ(mPlugin->mkDir("/Quiet/y"), 1) << mRecorder.dump() << ::testing::PrintToString(quiet.commands());
  EXPECT_LT(millisecondsSince(asked), 10000 + 5000);

  asked = Clock::now();
  EXPECT_FALSE(mPlugin->list("/Silent").ok);
  EXPECT_LT(millisecondsSince(asked), 30000 + 10000);

  ASSERT_TRUE(host.serve(kLong)) << mRecorder.dump();
  EXPECT_EQ(result, host::kFileOk) << mRecorder.dump();
  EXPECT_EQ(std::filesystem::file_size(mProfile.local("f.bin")), kSize);
  EXPECT_EQ(quiet.connectionsAccepted(), 2);
}

// ---------------------------------------------------------------- Disconnect

struct DisconnectCase {
  const char* what;
  bool inReport;  // the worker waits in a marshalled report, else on the silent server
  bool upload;
};
void PrintTo(const DisconnectCase& c, std::ostream* out) { *out << c.what; }

class DisconnectDuringWorkerTransfer : public ::testing::TestWithParam<DisconnectCase> {};

TEST_P(DisconnectDuringWorkerTransfer, ReturnsWithinASecondAndTheTransferEndsAsABrokenOne) {
  const DisconnectCase& c = GetParam();
  size_t stalledAt = 0;
  size_t receivedAt = 0;
  ScriptedFtpServer server(c.upload ? unconfirmedUpload(receivedAt) : stalledDownload(stalledAt));
  Profile profile;
  profile.add("A", server.port());
  ASSERT_TRUE(profile.write());
  if (c.upload) {
    std::ofstream(profile.local("up.bin"), std::ios::binary) << std::string(kUploadSize, 'u');
  }
  HostRecorder recorder(false);
  PluginUnderTest plugin(KESTREL_BINARY_DIR "/kestrel.wfx");
  ASSERT_TRUE(plugin.loaded()) << plugin.error();
  plugin.start(3, recorder);

  std::atomic<int> result{-1};
  MarshallingHost host(recorder);
  // The worker answers its own reports unless they are marshalled.
  if (!c.inReport) recorder.onProgress(nullptr);
  host.startWorker([&] {
    plugin.statusInfo("/A/", kStatusStart, kOpGetMultiBackground);
    result = c.upload ? plugin.putFile(profile.local("up.bin"), "/A/up.bin", 0)
                      : plugin.getFile("/A/f.bin", profile.local("f.bin"), 0);
    plugin.statusInfo("/A/", kStatusEnd, kOpGetMultiBackground);
  });
  if (c.inReport)
    ASSERT_TRUE(host.waitForWaitingReport(kLong)) << recorder.dump();
  else
    ASSERT_TRUE(server.waitUntilPlayed(0, stalledAt, kLong)) << recorder.dump();

  const int reportsBefore = host.reportsPosted();
  const auto asked = Clock::now();
  EXPECT_EQ(plugin.disconnect("/"), 1);
  EXPECT_LT(millisecondsSince(asked), std::chrono::milliseconds(kPromptly).count());

  ASSERT_TRUE(host.serve(kLong)) << recorder.dump();
  // The report it waited in was the last: nothing more is asked of the host.
  EXPECT_EQ(host.reportsServed(), reportsBefore);
  EXPECT_EQ(result, c.upload ? host::kFileWriteError : host::kFileReadError) << recorder.dump();
  EXPECT_TRUE(recorder.logged("ended by Disconnect")) << recorder.dump();
  EXPECT_TRUE(recorder.logged("the background session for A is closed")) << recorder.dump();
  // No reconnect, no second try.
  EXPECT_EQ(server.connectionsAccepted(), 1);
  if (c.upload) {
    // The data connection closed at the next report, long before the end.
    ASSERT_TRUE(server.waitUntilPlayed(0, receivedAt, kLong)) << ::testing::PrintToString(server.errors());
    ASSERT_EQ(server.receivedData().size(), 1u);
    EXPECT_LT(server.receivedData()[0].size(), kUploadSize / 2);
  }
}

INSTANTIATE_TEST_SUITE_P(Worker, DisconnectDuringWorkerTransfer,
                         ::testing::Values(DisconnectCase{"DownloadWaitingInAMarshalledReport", true, false},
                                           DisconnectCase{"DownloadWaitingOnASilentServer", false, false},
                                           DisconnectCase{"UploadWaitingInAMarshalledReport", true, true}),
                         [](const auto& info) { return std::string(info.param.what); });

// ---------------------------------------------------------------- unload

// What a child process reported, one "key=value" a line, and how it ended.
struct ChildEnd {
  bool inTime = false;
  bool exitedWithZero = false;
  std::map<std::string, std::string> values;
};

// Runs `scenario` in a child process of its own: the unload happens once
// per process, and a host's exit is an exit. The scenario writes its
// report to the descriptor.
ChildEnd runInChild(const std::function<void(int)>& scenario, std::chrono::seconds limit) {
  int channel[2];
  if (::pipe(channel) != 0) return {};
  const pid_t child = ::fork();
  if (child < 0) return {};
  if (child == 0) {
    ::close(channel[0]);
    scenario(channel[1]);
    ::_exit(0);
  }
  ::close(channel[1]);
  ChildEnd end;
  std::string text;
  const auto deadline = Clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd readable{channel[0], POLLIN, 0};
    if (::poll(&readable, 1, static_cast<int>(left)) <= 0) break;
    char buffer[256];
    const ssize_t got = ::read(channel[0], buffer, sizeof buffer);
    if (got <= 0) break;  // the child has ended (or closed its end)
    text.append(buffer, static_cast<size_t>(got));
  }
  ::close(channel[0]);
  int status = 0;
  pid_t reaped = 0;
  while ((reaped = ::waitpid(child, &status, WNOHANG)) == 0 && Clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  end.inTime = reaped == child;
  if (!end.inTime) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
  end.exitedWithZero = end.inTime && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const size_t equals = line.find('=');
    if (equals != std::string::npos) end.values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return end;
}

void say(int fd, const std::string& key, const std::string& value) {
  const std::string line = key + "=" + value + "\n";
  if (::write(fd, line.data(), line.size()) < 0) ::_exit(3);
}

// The few exports the unload scenarios call, from a library loaded without
// any flag that would keep it mapped: the unload runs at dlclose.
struct RawPlugin {
  explicit RawPlugin(void* library) : handle(library) {
    init = reinterpret_cast<decltype(init)>(dlsym(handle, "FsInit"));
    setDefaultParams = reinterpret_cast<decltype(setDefaultParams)>(dlsym(handle, "FsSetDefaultParams"));
    getFile = reinterpret_cast<decltype(getFile)>(dlsym(handle, "FsGetFile"));
  }
  bool ready() const { return handle && init && setDefaultParams && getFile; }
  void start(HostRecorder& recorder) {
    recorder.makeCurrent();
    init(3, HostRecorder::progressCallback(), HostRecorder::logCallback(), HostRecorder::requestCallback());
    host::DefaultParams params{};
    params.size = sizeof params;
    setDefaultParams(&params);
  }
  int download(const std::string& remote, const std::string& local) {
    std::string r = remote, l = local;
    r.resize(host::kMaxPath, '\0');
    l.resize(host::kMaxPath, '\0');
    return getFile(&r[0], &l[0], 0, nullptr);
  }

  void* handle;
  int (*init)(int, host::ProgressCallback, host::LogCallback, host::RequestCallback) = nullptr;
  void (*setDefaultParams)(host::DefaultParams*) = nullptr;
  int (*getFile)(char*, char*, int, host::RemoteInfo*) = nullptr;
};

// The unload while the worker waits on a silent server and answers its own
// reports: the host unloads the library (dlclose); the worker's export has
// returned, as a broken download, by the time the unload is over.
TEST(UnloadDuringWorkerDownload, ReturnsWithinASecondAndTheWorkersExportAnswersAsABrokenDownload) {
  const ChildEnd end = runInChild(
      [](int report) {
        size_t stalledAt = 0;
        ScriptedFtpServer server(stalledDownload(stalledAt));
        Profile profile;
        profile.add("A", server.port());
        if (!profile.write()) return say(report, "failed", "profile");
        HostRecorder recorder(false);
        RawPlugin plugin(dlopen(KESTREL_BINARY_DIR "/kestrel.wfx", RTLD_NOW | RTLD_LOCAL));
        if (!plugin.ready()) return say(report, "failed", "load");
        plugin.start(recorder);
        std::atomic<int> result{-1};
        std::thread worker([&] { result = plugin.download("/A/f.bin", profile.local("f.bin")); });
        if (!server.waitUntilPlayed(0, stalledAt, kLong)) return say(report, "failed", "no stall");
        const auto asked = Clock::now();
        dlclose(plugin.handle);
        say(report, "unload_ms", std::to_string(millisecondsSince(asked)));
        say(report, "result_at_unload", std::to_string(result.load()));
        worker.join();
        say(report, "result", std::to_string(result.load()));
        say(report, "connections", std::to_string(server.connectionsAccepted()));
      },
      60s);
  ASSERT_TRUE(end.inTime);
  EXPECT_TRUE(end.exitedWithZero);
  ASSERT_EQ(end.values.count("failed"), 0u) << end.values.at("failed");
  ASSERT_EQ(end.values.count("unload_ms"), 1u);
  EXPECT_LT(std::stoll(end.values.at("unload_ms")), std::chrono::milliseconds(kPromptly).count());
  EXPECT_EQ(end.values.at("result_at_unload"), std::to_string(host::kFileReadError));
  EXPECT_EQ(end.values.at("result"), std::to_string(host::kFileReadError));
  EXPECT_EQ(end.values.at("connections"), "1");
}

// The host exits during a worker's download whose progress report waits
// for the main thread: the exit handlers unload the plugin, which cannot
// wait for that worker (it waits for the exiting thread); the exit ends
// within a second, and cleanly.
Clock::time_point gExitAsked;
int gExitReport = -1;
// Runs after the plugin's exit handler and the static objects it made; ends
// the process before the leak check, which would count what the exit
// leaves behind on purpose (the waiting worker and its plugin).
void reportExitTime() {
  say(gExitReport, "unload_ms", std::to_string(millisecondsSince(gExitAsked)));
  ::_exit(0);
}

TEST(UnloadDuringWorkerDownload, AtExitDoesNotWaitForAWorkerWaitingInAMarshalledReport) {
  const ChildEnd end = runInChild(
      [](int report) {
        gExitReport = report;
        // Registered before the plugin's own exit handler, so run after it.
        std::atexit(reportExitTime);
        size_t stalledAt = 0;
        auto* server = new ScriptedFtpServer(stalledDownload(stalledAt));
        auto* profile = new Profile;
        profile->add("A", server->port());
        if (!profile->write()) return say(report, "failed", "profile");
        auto* recorder = new HostRecorder(false);
        auto* plugin = new RawPlugin(dlopen(KESTREL_BINARY_DIR "/kestrel.wfx", RTLD_NOW | RTLD_LOCAL));
        if (!plugin->ready()) return say(report, "failed", "load");
        plugin->start(*recorder);
        auto* host = new MarshallingHost(*recorder);
        host->startWorker([plugin, profile] { plugin->download("/A/f.bin", profile->local("f.bin")); });
        if (!host->waitForWaitingReport(kLong)) return say(report, "failed", "no report");
        say(report, "waiting", "1");
        gExitAsked = Clock::now();
        // What the host's exit leaves running stays so: the worker still
        // waits in its report, the server still holds its connections.
        std::exit(0);
      },
      60s);
  ASSERT_TRUE(end.inTime);
  EXPECT_TRUE(end.exitedWithZero);
  ASSERT_EQ(end.values.count("failed"), 0u) << end.values.at("failed");
  ASSERT_EQ(end.values.count("unload_ms"), 1u);
  EXPECT_LT(std::stoll(end.values.at("unload_ms")), std::chrono::milliseconds(kPromptly).count());
}

}  // namespace
