// What a transfer does to local files, and how it reports, against our
// scripted server: an overwrite that fails keeps the old file, links are
// never written through, a cancelled upload is aborted on the server, the
// progress goes on past the listed size and says 100 only once the server
// has confirmed, data may come before the 150, and a control connection that
// resets while the host is asked ends the transfer cleanly.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/host_abi.h"
#include "tests/ftp/scripted_session_fixture.h"
#include "tests/support/file_contents.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/run_as.h"
#include "tests/support/scripted_ftp_server.h"

namespace kestrel::test {
namespace {

using namespace std::chrono_literals;

FtpScript loggedIn() {
  FtpScript script;
  script.send("220 ready\r\n")
      .respond("USER", "331 Password please\r\n")
      .respond("PASS", "230 Logged in\r\n")
      .respond("PWD", "257 \"/home/ftp\" is the current directory\r\n")
      .respond("CWD /home/ftp", "250 ok\r\n");
  return script;
}

// Logged in, the data connection open and the command answered with `reply`.
FtpScript transferStarted(const std::string& command, const std::string& reply = "150 Opening data connection\r\n") {
  FtpScript script = loggedIn();
  script.expect("PASV").pasv().acceptData().respond(command, reply);
  return script;
}

host::RemoteInfo listedSize(uint64_t size) {
  host::RemoteInfo info = {};
  info.SizeLow = static_cast<uint32_t>(size);
  info.SizeHigh = static_cast<uint32_t>(size >> 32);
  return info;
}

bool hasCommand(const ScriptedFtpServer& server, const std::string& part) {
  for (const std::string& command : server.commands())
    if (command.find(part) != std::string::npos) return true;
  return false;
}

// Host log lines of the important-error type that contain the text.
int importantLines(const std::string& part) {
  int count = 0;
  for (const std::string& line : SessionTestEnv::logLines())
    if (line.compare(0, 2, "6:") == 0 && line.find(part) != std::string::npos) ++count;
  return count;
}

// Descriptors of this process that are open on the file.
int openDescriptorsOn(const std::string& path) {
  int count = 0;
  if (DIR* fds = ::opendir("/proc/self/fd")) {
    while (const dirent* entry = ::readdir(fds)) {
      char target[4096];
      const std::string link = std::string("/proc/self/fd/") + entry->d_name;
      const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
      if (length > 0 && std::string(target, static_cast<size_t>(length)) == path) ++count;
    }
    ::closedir(fds);
  }
  return count;
}

// This process's TCP connection to 127.0.0.1:port, -1 when there is none.
int connectionTo(uint16_t port) {
  int found = -1;
  if (DIR* fds = ::opendir("/proc/self/fd")) {
    while (const dirent* entry = ::readdir(fds)) {
      const int fd = std::atoi(entry->d_name);
      sockaddr_in peer{};
      socklen_t length = sizeof peer;
      if (fd > 2 && ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 &&
          peer.sin_family == AF_INET && ntohs(peer.sin_port) == port)
        found = fd;
    }
    ::closedir(fds);
  }
  return found;
}

// Waits until the connection has seen its peer's reset (or `timeout`).
bool waitForReset(int fd, int timeoutMs) {
  pollfd watched{fd, 0, 0};
  return ::poll(&watched, 1, timeoutMs) == 1 && (watched.revents & (POLLERR | POLLHUP)) != 0;
}

// A user id no account has: as root the permission cases run under it, so
// that the permission bits bind (root would pass them for the wrong reason).
uid_t unusedUid() {
  for (uid_t uid = 61000 + static_cast<uid_t>(::getpid() % 500); uid < 65000; ++uid)
    if (::getpwuid(uid) == nullptr && ::getgrgid(uid) == nullptr) return uid;
  return 65534;
}

class ScriptedLocalFiles : public ScriptedLocalFolderTest {
 protected:
  void SetUp() override {
    ScriptedLocalFolderTest::SetUp();
    useShortTimeLimits(5);
  }

  // Records every percentage the host is shown; `cancelWhen` decides at
  // each whether the user stops.
  std::vector<int>& recordProgress(std::function<bool(int)> cancelWhen = nullptr) {
    mPercents.clear();
    SessionTestEnv::onProgress([this, cancelWhen](int percent) {
      mPercents.push_back(percent);
      return cancelWhen && cancelWhen(percent);
    });
    return mPercents;
  }

  std::vector<int> mPercents;
};

// ---------------------------------------------------------------- overwrite

TEST_F(ScriptedLocalFiles, AnOverwriteThatFailsKeepsTheOldFileAndLeavesNothingBeside) {
  struct Case {
    const char* what;
    std::function<void(FtpScript&)> end;
  };
  const std::string half = patterned(64 * 1024);
  const Case cases[] = {
      {"426 after half the file", [&](FtpScript& s) { s.dataSend(half).dataClose().send("426 Transfer aborted\r\n"); }},
      {"451 after the data", [&](FtpScript& s) { s.dataSend(half).dataClose().send("451 Local error\r\n"); }},
      {"control connection closed", [&](FtpScript& s) { s.dataSend(half).closeControl(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SessionTestEnv::reset();
    FtpScript script = transferStarted("RETR f.bin");
    c.end(script);
    ScriptedFtpServer server(script);
    auto session = connected(server);
    writeFile(local("f.bin"), "precious");
    const host::RemoteInfo info = listedSize(1 << 20);
    EXPECT_EQ(session->GetFile("f.bin", local("f.bin"), host::kCopyOverwrite, &info), host::kFileReadError)
        << SessionTestEnv::logText();
    EXPECT_EQ(readFile(local("f.bin")), "precious");
    EXPECT_EQ(names(), std::vector<std::string>{"f.bin"});
  }
}

// A resume continues the existing file in place from its size; a server
// that will not restart there leaves it as it was and the host hears
// "exists", so that it can offer to overwrite instead.
TEST_F(ScriptedLocalFiles, AResumedDownloadAppendsToTheFileInPlace) {
  FtpScript resumed = loggedIn();
  resumed.expect("PASV")
      .pasv()
      .acceptData()
      .respond("REST 3", "350 Restarting at 3\r\n")
      .respond("RETR part.bin", "150 Opening data connection\r\n")
      .dataSend("defgh")
      .dataClose()
      .send("226 Transfer complete\r\n");
  FtpScript refused = loggedIn();
  refused.expect("PASV").pasv().acceptData().respond("REST 3", "502 REST not implemented\r\n");
  ScriptedFtpServer server(std::vector<FtpScript>{resumed, refused});
  for (bool accepted : {true, false}) {
    SCOPED_TRACE(accepted ? "REST accepted" : "REST refused");
    SessionTestEnv::reset();
    writeFile(local("part.bin"), "abc");
    auto session = connected(server);
    const int result = session->GetFile("part.bin", local("part.bin"), host::kCopyResume, nullptr);
    EXPECT_EQ(result, accepted ? host::kFileOk : host::kFileExists) << SessionTestEnv::logText();
    EXPECT_EQ(readFile(local("part.bin")), accepted ? "abcdefgh" : "abc");
    EXPECT_EQ(names(), std::vector<std::string>{"part.bin"});
    if (!accepted) {
      EXPECT_EQ(importantLines("does not resume"), 1) << SessionTestEnv::logText();
    }
  }
  // No RETR followed the refused REST.
  const std::vector<std::string> commands = server.commands();
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "RETR part.bin"), 1);
  EXPECT_TRUE(server.errors().empty()) << ::testing::PrintToString(server.errors());
}

// ---------------------------------------------------------------- "exists"

// A link at the target exists, whether or not what it names does: the host
// is asked first, and an overwrite replaces the link, never what it names.
TEST_F(ScriptedLocalFiles, ALinkAtTheTargetExistsAndIsNeverWrittenThrough) {
  ASSERT_EQ(::symlink(local("nowhere").c_str(), local("dangling").c_str()), 0);
  writeFile(local("victim"), "not yours");
  ASSERT_EQ(::symlink(local("victim").c_str(), local("linked").c_str()), 0);
  const std::string content = patterned(100000);
  std::vector<FtpScript> scripts;
  for (const char* name : {"dangling", "linked"}) {
    FtpScript script = transferStarted(std::string("RETR ") + name);
    script.dataSend(content).dataClose().send("226 Transfer complete\r\n");
    scripts.push_back(script);
  }
  ScriptedFtpServer server(scripts);
  for (const char* name : {"dangling", "linked"}) {
    SCOPED_TRACE(name);
    auto session = sessionFor(server);
    // Neither flag asks to replace it: nothing is connected or sent.
    for (int flags : {0, static_cast<int>(host::kCopyMove)}) {
      EXPECT_EQ(session->GetFile(name, local(name), flags, nullptr), host::kFileExists) << flags;
    }
    ASSERT_EQ(session->connect(), 0) << SessionTestEnv::logText();
    EXPECT_EQ(session->GetFile(name, local(name), host::kCopyOverwrite, nullptr), host::kFileOk)
        << SessionTestEnv::logText();
    struct stat entry;
    ASSERT_EQ(::lstat(local(name).c_str(), &entry), 0);
    EXPECT_TRUE(S_ISREG(entry.st_mode));
    EXPECT_TRUE(readFile(local(name)) == content);
    EXPECT_EQ(::lstat(local("nowhere").c_str(), &entry), -1);
    EXPECT_EQ(readFile(local("victim")), "not yours");
  }
  EXPECT_EQ(server.connectionsAccepted(), 2);
}

// A file the user may write but not read exists all the same.
TEST_F(ScriptedLocalFiles, AFileTheUserMayNotReadStillExists) {
  const uid_t uid = ::geteuid() == 0 ? unusedUid() : ::geteuid();
  const std::string path = local("write-only.txt");
  writeFile(path, "precious");
  ASSERT_EQ(::chown(path.c_str(), uid, uid), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0200), 0);
  // No server: whatever goes beyond the answer fails to connect.
  ScriptedFtpServer server(std::vector<FtpScript>{});
  auto session = sessionFor(server);
  const std::string failure = runAs(uid, uid, [&]() -> std::string {
    if (std::ifstream(path).is_open()) return "the file can be read: the case shows nothing";
    try {
      const int result = session->GetFile("write-only.txt", path, 0, nullptr);
      if (result != host::kFileExists) return "result " + std::to_string(result) + " instead of 1";
    } catch (...) {
      return "it tried to connect instead of answering that the file exists";
    }
    return "";
  });
  EXPECT_EQ(failure, "");
  ::chmod(path.c_str(), 0600);
  EXPECT_EQ(readFile(path), "precious");
}

// ---------------------------------------------------------------- uploads

// A cancelled upload of a new file is aborted and what it left removed; one
// the server does not let go is named as partial.
TEST_F(ScriptedLocalFiles, ACancelledUploadIsAbortedOnTheServerAndItsFileRemoved) {
  for (bool removed : {true, false}) {
    SCOPED_TRACE(removed ? "DELE taken" : "DELE refused");
    SessionTestEnv::reset();
    FtpScript script = transferStarted("STOR up.bin", "150 Ok to send data\r\n");
    script.expect("\xFF\xF4\xFF\xF2" "ABOR")
        .send("426 Transfer aborted\r\n226 Abort successful\r\n")
        .respond("NOOP", "200 NOOP ok\r\n")
        .respond("DELE up.bin", removed ? "250 Deleted\r\n" : "550 Permission denied\r\n")
        .respond("MKD next", "257 \"/home/ftp/next\" created\r\n");
    ScriptedFtpServer server(script);
    auto session = connected(server);
    writeFile(local("up.bin"), patterned(20000));
    recordProgress([](int) { return true; });
    EXPECT_EQ(session->PutFile("up.bin", local("up.bin"), 0), host::kFileUserAbort) << SessionTestEnv::logText();
    EXPECT_EQ(session->lastResult().why(), ExchangeResult::Why::kCancelled);
    EXPECT_TRUE(hasCommand(server, "ABOR"));
    EXPECT_EQ(importantLines("may keep a partial file up.bin"), removed ? 0 : 1) << SessionTestEnv::logText();
    EXPECT_TRUE(session->makeDirectory("next")) << SessionTestEnv::logText();
    EXPECT_TRUE(server.errors().empty()) << ::testing::PrintToString(server.errors());
  }
}

TEST_F(ScriptedLocalFiles, AnUploadNeverLeavesTheLocalFileOpen) {
  struct Case {
    const char* what;
    FtpScript script;
    int expected;
  };
  std::vector<Case> cases;
  {
    FtpScript s = loggedIn();
    s.respond("PASV", "500 PASV not understood\r\n");
    cases.push_back({"PASV refused", s, host::kFileWriteError});
  }
  {
    FtpScript s = loggedIn();
    s.respond("PASV", "421 Closing\r\n").closeControl();
    cases.push_back({"closed at PASV", s, host::kFileWriteError});
  }
  {
    FtpScript s = transferStarted("STOR up.bin", "553 Not allowed\r\n");
    cases.push_back({"STOR refused", s, host::kFileWriteError});
  }
  {
    FtpScript s = transferStarted("STOR up.bin", "150 Ok to send data\r\n");
    s.dataReceiveAll().send("226 Transfer complete\r\n");
    cases.push_back({"whole upload", s, host::kFileOk});
  }
  writeFile(local("up.bin"), patterned(70000));
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    SessionTestEnv::reset();
    ScriptedFtpServer server(c.script);
    auto session = connected(server);
    EXPECT_EQ(session->PutFile("up.bin", local("up.bin"), 0), c.expected) << SessionTestEnv::logText();
    EXPECT_EQ(openDescriptorsOn(local("up.bin")), 0);
  }
}

// ---------------------------------------------------------------- progress

// The file grew since it was listed: the reports go on past the listed
// size (at 99 % at most), so the user can still stop it.
TEST_F(ScriptedLocalFiles, ADownloadLargerThanListedCanStillBeCancelled) {
  FtpScript script = transferStarted("RETR grown.bin");
  script.dataSendUntilClosed(patterned(4 << 20))
      .expect("\xFF\xF4\xFF\xF2" "ABOR")
      .send("426 Transfer aborted\r\n226 Abort successful\r\n")
      .respond("NOOP", "200 NOOP ok\r\n");
  ScriptedFtpServer server(script);
  auto session = connected(server);
  int atMost99 = 0;
  std::vector<int>& percents = recordProgress([&](int percent) { return percent == 99 && ++atMost99 == 2; });
  const host::RemoteInfo info = listedSize(256 * 1024);
  EXPECT_EQ(session->GetFile("grown.bin", local("grown.bin"), 0, &info), host::kFileUserAbort)
      << SessionTestEnv::logText();
  EXPECT_TRUE(hasCommand(server, "ABOR"));
  EXPECT_TRUE(std::all_of(percents.begin(), percents.end(), [](int p) { return p <= 99; }))
      << ::testing::PrintToString(percents);
  EXPECT_EQ(names(), std::vector<std::string>{});
}

// 100 % is shown once the server has confirmed the transfer, never before:
// not when the last byte moved, and not at all when the server then fails.
TEST_F(ScriptedLocalFiles, HundredPercentComesOnlyWithTheServersConfirmation) {
  const std::string content = patterned(300000);
  for (const char* finalReply : {"226 Transfer complete\r\n", "451 Local error\r\n"}) {
    const bool confirmed = finalReply[0] == '2';
    SCOPED_TRACE(finalReply);
    SessionTestEnv::reset();
    FtpScript download = transferStarted("RETR f.bin");
    download.dataSend(content).dataClose().send(finalReply);
    FtpScript upload = transferStarted("STOR f.bin", "150 Ok to send data\r\n");
    upload.dataReceiveAll().send(finalReply);
    writeFile(local("up.bin"), content);
    const host::RemoteInfo info = listedSize(content.size());
    struct Run {
      const char* what;
      FtpScript script;
      std::function<int(FtpSession&)> transfer;
    };
    const Run runs[] = {
        {"download", download, [&](FtpSession& s) { return s.GetFile("f.bin", local("down.bin"), 1, &info); }},
        {"upload", upload, [&](FtpSession& s) { return s.PutFile("f.bin", local("up.bin"), 0); }},
    };
    for (const Run& run : runs) {
      SCOPED_TRACE(run.what);
      ScriptedFtpServer server(run.script);
      auto session = connected(server);
      std::vector<int>& percents = recordProgress();
      const int result = run.transfer(*session);
      EXPECT_EQ(result == host::kFileOk, confirmed) << result << SessionTestEnv::logText();
      // A refusal may overtake the data, and no report comes at all.
      if (confirmed) {
        ASSERT_FALSE(percents.empty());
      }
      const long hundreds = std::count(percents.begin(), percents.end(), 100);
      EXPECT_EQ(hundreds, confirmed ? 1 : 0) << ::testing::PrintToString(percents);
      if (confirmed) {
        EXPECT_EQ(percents.back(), 100) << ::testing::PrintToString(percents);
      }
    }
  }
}

// ---------------------------------------------------------------- early data

// A fast server's data can overtake its 150: however much comes first, the
// download succeeds.
TEST_F(ScriptedLocalFiles, MegabytesBeforeThe150StillMakeAWholeDownload) {
  const std::string content = patterned((5 << 20) + 7);
  FtpScript script = loggedIn();
  script.expect("PASV")
      .pasv()
      .acceptData()
      .expect("RETR fast.bin")
      .dataSend(content)
      .send("150 Opening data connection\r\n")
      .dataClose()
      .send("226 Transfer complete\r\n");
  ScriptedFtpServer server(script);
  auto session = connected(server);
  const host::RemoteInfo info = listedSize(content.size());
  EXPECT_EQ(session->GetFile("fast.bin", local("fast.bin"), 0, &info), host::kFileOk) << SessionTestEnv::logText();
  EXPECT_TRUE(readFile(local("fast.bin")) == content);
  EXPECT_EQ(names(), std::vector<std::string>{"fast.bin"});
}

// ---------------------------------------------------------------- a reset control connection

// The server resets the control connection while the host's progress
// callback is still answering; the answer then stops the transfer (cancel,
// or a write that fails), whose abort finds the control connection dead.
// The transfer ends with its result, the old local file intact, and one
// error line for the dead connection.
TEST_F(ScriptedLocalFiles, AControlConnectionResetWhileTheHostAnswersEndsTheTransferCleanly) {
  struct Case {
    const char* what;
    bool upload;
    bool failWrites;  // the answer is "go on", but the next write fails
    int expected;
  };
  const Case cases[] = {
      {"download cancelled", false, false, host::kFileUserAbort},
      {"download, disk full", false, true, host::kFileWriteError},
      {"upload cancelled", true, false, host::kFileUserAbort},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SessionTestEnv::reset();
    FtpScript script = c.upload ? transferStarted("STOR up.bin", "150 Ok to send data\r\n")
                                : transferStarted("RETR f.bin");
    if (!c.upload) script.dataSend(patterned(64 * 1024));
    script.holdUntilReleased().resetControl();
    if (!c.upload) script.dataSend(patterned(64 * 1024));
    ScriptedFtpServer server(script);
    auto session = connected(server);
    writeFile(local("f.bin"), "precious");
    writeFile(local("up.bin"), patterned(20000));
    std::unique_ptr<FileSizeLimit> limit;
    bool first = true;
    recordProgress([&](int) {
      if (!first) return false;
      first = false;
      // Slow to answer: the server resets the connection meanwhile, and
      // the answer comes once the reset has arrived here.
      const int control = connectionTo(server.port());
      EXPECT_GE(control, 0);
      server.release();
      EXPECT_TRUE(server.waitUntilScriptsDone(10s));
      EXPECT_TRUE(waitForReset(control, 10000));
      if (c.failWrites) limit = std::make_unique<FileSizeLimit>(1);
      return !c.failWrites;
    });
    const host::RemoteInfo info = listedSize(1 << 20);
    const int result = c.upload ? session->PutFile("up.bin", local("up.bin"), 0)
                                : session->GetFile("f.bin", local("f.bin"), host::kCopyOverwrite, &info);
    limit.reset();
    EXPECT_EQ(result, c.expected) << SessionTestEnv::logText();
    EXPECT_EQ(readFile(local("f.bin")), "precious");
    EXPECT_EQ(names(), (std::vector<std::string>{"f.bin", "up.bin"}));
    EXPECT_EQ(importantLines("sending to the server failed"), 1) << SessionTestEnv::logText();
  }
}

}  // namespace
}  // namespace kestrel::test
