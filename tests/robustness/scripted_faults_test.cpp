// Faults of a server, end to end through the exports of the loaded plugin,
// against the scripted server: closes in the middle of a listing, download
// and upload, a data connection closed early, silence, a bad or foreign 227,
// an endless line, a reply of megabytes, refusals, hostile names. Each case
// checks the result the host gets, the log line that tells why, that the
// call ended within the (shortened) time limit, and that the next operation
// works, over a new connection where the old one is gone.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/robustness/host_tls.h"
#include "tests/robustness/resident_memory.h"
#include "tests/robustness/test_host.h"
#include "tests/robustness/test_profile.h"
#include "tests/support/login_script.h"
#include "tests/support/scripted_ftp_server.h"

namespace kestrel::robust {
namespace {

using namespace std::chrono_literals;
using test::addLogin;
using test::FtpScript;
using test::kReadyBanner;
using test::loginScript;
using test::ScriptedFtpServer;

constexpr int kConnectLimitMs = 2000;
constexpr int kReplyLimitMs = 1500;
// Time a failing call may take beyond the reply limit.
constexpr double kSlackSeconds = 2.0;
// A silent server stays silent past the client's limit; then the script
// ends, so the scripted server (one connection at a time) takes the next.
constexpr std::chrono::milliseconds kServerSilence(kReplyLimitMs + 1000);

const char kListing[] =
    "-rw-r--r--    1 1001     1001            5 Dec 20 22:42 ok.txt\r\n"
    "drwxr-xr-x    2 1001     1001         4096 Dec 20 22:42 sub\r\n";

// Login as the plugin's first connect runs it, with the TYPE that follows.
FtpScript& login(FtpScript& s, const std::string& banner = kReadyBanner) {
  return addLogin(s, "/home", banner).respond("TYPE", "200 Type set\r\n");
}

enum class Cwd { kSent, kSkipped };

// One listing of /home/dir, served whole. The plugin skips the CWD when the
// connection is already in that directory.
FtpScript& serveListing(FtpScript& s, const std::string& text = kListing, Cwd cwd = Cwd::kSent) {
  if (cwd == Cwd::kSent) s.respond("CWD", "250 OK\r\n");
  return s.expect("PASV")
      .pasv()
      .expect("LIST")
      .acceptData()
      .send("150 Here it comes\r\n")
      .dataSend(text)
      .dataClose()
      .send("226 Done\r\n");
}

// A fresh connection after a fault: login, the plugin's return to its last
// directory and transfer type, then the listing.
FtpScript recovery(const std::string& banner = kReadyBanner) {
  FtpScript s = loginScript("/home", banner);
  s.respond("CWD", "250 back\r\n")
      .respond("TYPE", "200 Type set\r\n");
  return serveListing(s);
}

// The first connection of a new session: login, then the listing.
FtpScript freshSession() {
  FtpScript s;
  login(s);
  return serveListing(s);
}

std::vector<std::string> okNames() { return {"ok.txt", "sub"}; }

enum class Op { kList, kGet, kPut };

struct FaultCase {
  const char* name;
  Op op;
  // Steps after login and the operation's CWD.
  std::function<void(FtpScript&)> fault;
  int result;                // for get and put
  const char* logText;       // a line of the host log must contain it
  bool connectionSurvives;   // the next listing runs on the same connection
};

class ScriptedFaults : public ::testing::Test {
 protected:
  std::unique_ptr<TestProfile> profileFor(uint16_t port) {
    return std::make_unique<TestProfile>(std::vector<ProfileConnection>{{"A", port}});
  }
  std::unique_ptr<TestHost> startHost() {
    auto h = std::make_unique<TestHost>(KESTREL_ROBUST_PLUGIN);
    EXPECT_TRUE(h->loaded()) << h->error();
    h->start();
    EXPECT_TRUE(h->setTimeLimits(kConnectLimitMs, kReplyLimitMs));
    // How one failure shows; continuing broken transfers is tested apart.
    EXPECT_TRUE(h->setTransferRetries(0));
    return h;
  }
};

// Runs one operation; returns its result (listings: 0 ok, 3 failed).
int runOp(TestHost& host, const TestProfile& profile, Op op) {
  switch (op) {
    case Op::kList: return host.list("/A/dir").ok ? 0 : 3;
    case Op::kGet: return host.get("/A/dir/f.bin", profile.local("f.bin"), 1);
    case Op::kPut: return host.put(profile.local("up.bin"), "/A/dir/up.bin", 1);
  }
  return -1;
}

const char* commandOf(Op op) { return op == Op::kList ? "LIST" : op == Op::kGet ? "RETR" : "STOR"; }

TEST_F(ScriptedFaults, EveryFaultFailsInTimeWithALogLineAndTheNextListingWorks) {
  const std::string partial = patterned(300000);
  std::vector<FaultCase> cases = {
      {"control closed during the listing", Op::kList,
       [](FtpScript& s) {
         s.acceptData().send("150 Here it comes\r\n").dataSend(std::string(kListing).substr(0, 40)).closeControl();
       },
       3, "closed|listing failed", false},
      {"control closed during the download", Op::kGet,
       [&](FtpScript& s) { s.acceptData().send("150 Sending\r\n").dataSend(partial).closeControl(); }, 3,
       "closed|broke off before the server confirmed it", false},
      {"control closed during the upload", Op::kPut,
       [](FtpScript& s) { s.acceptData().send("150 Send it\r\n").silence(50ms).closeControl(); }, 4,
       "connection to the server was lost|broke off before the server confirmed it", false},
      {"data closed early, then 426", Op::kGet,
       [&](FtpScript& s) {
         s.acceptData().send("150 Sending\r\n").dataSend(partial).dataClose().send("426 Transfer aborted\r\n");
       },
       3, "426", true},
      {"data closed early, then silence", Op::kGet,
       [&](FtpScript& s) { s.acceptData().send("150 Sending\r\n").dataSend(partial).dataClose().silence(kServerSilence); },
       3, "timed out", false},
      {"listing data closed early, then 451", Op::kList,
       [](FtpScript& s) {
         s.acceptData().send("150 Here\r\n").dataSend("-rw-r--r-- 1 u g 5 Dec").dataClose().send(
             "451 Local error\r\n");
       },
       3, "451", true},
      {"silent during the download", Op::kGet,
       [&](FtpScript& s) { s.acceptData().send("150 Sending\r\n").dataSend(partial.substr(0, 1000)).silence(kServerSilence); },
       3, "moved no data for 1.5 s", false},
      {"silent during the upload", Op::kPut,
       [](FtpScript& s) { s.acceptData().send("150 Send it\r\n").silence(kServerSilence); }, 4,
       "moved no data for 1.5 s", false},
      {"endless line on the control connection", Op::kList,
       [](FtpScript& s) { s.send("150 " + std::string(24u << 20, 'x')); }, 3, "longer than", false},
      {"a reply of megabytes", Op::kGet,
       [](FtpScript& s) {
         std::string reply = "150-Sending\r\n";
         while (reply.size() < (3u << 20)) reply += std::string(200, 'm') + "\r\n";
         s.send(reply + "150 Sending\r\n");
       },
       3, "longer than", false},
  };

  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    FtpScript first;
    login(first).respond("CWD", "250 OK\r\n");
    // An upload over a name first looks at what the folder holds there.
    if (c.op == Op::kPut) serveListing(first, kListing, Cwd::kSkipped);
    first.expect("PASV").pasv().expect(commandOf(c.op));
    c.fault(first);
    if (c.connectionSurvives) serveListing(first, kListing, Cwd::kSkipped);
    // Built whole: growing a vector made from a one-element list makes GCC 12
    // warn (-Warray-bounds) about the list's storage, which is never read.
    const std::vector<FtpScript> scripts =
        c.connectionSurvives ? std::vector<FtpScript>{first} : std::vector<FtpScript>{first, recovery()};
    ScriptedFtpServer server(scripts);
    auto profile = profileFor(server.port());
    writeFile(profile->local("up.bin"), patterned(4u << 20));
    auto host = startHost();

    const double start = nowSeconds();
    const int result = runOp(*host, *profile, c.op);
    const double took = nowSeconds() - start;
    std::printf("  %-40s result %d in %.2f s\n", c.name, result, took);
    if (c.op == Op::kList)
      EXPECT_NE(result, 0);
    else
      EXPECT_EQ(result, c.result);
    EXPECT_LT(took, kReplyLimitMs / 1000.0 + kSlackSeconds);
    // Either of the texts, separated by '|', tells the user what happened.
    bool told = false;
    std::string texts = c.logText;
    for (size_t start = 0; start <= texts.size();) {
      const size_t bar = std::min(texts.find('|', start), texts.size());
      told |= host->logged(texts.substr(start, bar - start));
      start = bar + 1;
    }
    EXPECT_TRUE(told) << host->dump();
    EXPECT_TRUE(host->logged("", 6)) << "no important error line\n" << host->dump();

    TestHost::Listing next = host->list("/A/dir");
    EXPECT_TRUE(next.ok) << host->dump();
    EXPECT_EQ(next.names, okNames());
    EXPECT_EQ(server.connectionsAccepted(), c.connectionSurvives ? 1 : 2);
    server.stop();
  }
}

TEST_F(ScriptedFaults, AnEndlessLineKeepsTheClientsMemoryBounded) {
  const size_t kSent = 48u << 20;
  FtpScript first;
  login(first);
  serveListing(first).respond("PASV", std::string(kSent, 'z'));
  ScriptedFtpServer server(std::vector<FtpScript>{first, recovery()});
  auto profile = profileFor(server.port());
  auto host = startHost();
  ASSERT_TRUE(host->list("/A/dir").ok);  // a session with its buffers exists
  const long before = residentKiB();
  EXPECT_FALSE(host->list("/A/dir").ok);
  const long grown = residentKiB() - before;
  std::printf("  %zu MiB without a line end: resident memory grew by %ld KiB\n", kSent >> 20, grown);
  EXPECT_LT(grown, 16 * 1024) << "resident memory grew by " << grown << " KiB";
  EXPECT_TRUE(host->logged("longer than 64 KiB", host::kMsgImportantError)) << host->dump();
  EXPECT_EQ(host->list("/A/dir").names, okNames());
}

TEST_F(ScriptedFaults, APassiveReplyNamingAnotherHostConnectsToTheServer) {
  FtpScript s;
  login(s).respond("CWD", "250 OK\r\n").expect("PASV").pasv("10.20.30.40").expect("LIST").acceptData().send(
      "150 Here\r\n").dataSend(kListing).dataClose().send("226 Done\r\n");
  ScriptedFtpServer server(s);
  auto profile = profileFor(server.port());
  auto host = startHost();
  TestHost::Listing listing = host->list("/A/dir");
  EXPECT_TRUE(listing.ok) << host->dump();
  EXPECT_EQ(listing.names, okNames());
  EXPECT_TRUE(host->logged("named 10.20.30.40 for the data connection; connecting to 127.0.0.1")) << host->dump();
}

TEST_F(ScriptedFaults, AnUnreadablePassiveReplyFailsTheListingAndTheConnectionGoesOn) {
  for (const char* reply : {"227 Entering Passive Mode\r\n", "227 Entering Passive Mode (127,0,0,1,4)\r\n",
                            "227 Entering Passive Mode (127,0,0,1,300,1)\r\n", "227 =(;-1,-1,-1,-1,-1,-1)\r\n"}) {
    SCOPED_TRACE(reply);
    FtpScript s;
    login(s).respond("CWD", "250 OK\r\n").respond("PASV", reply);
    serveListing(s, kListing, Cwd::kSkipped);
    ScriptedFtpServer server(s);
    auto profile = profileFor(server.port());
    auto host = startHost();
    EXPECT_FALSE(host->list("/A/dir").ok);
    EXPECT_TRUE(host->logged("passive address cannot be read", host::kMsgImportantError)) << host->dump();
    EXPECT_EQ(host->list("/A/dir").names, okNames()) << host->dump();
    EXPECT_EQ(server.connectionsAccepted(), 1);
  }
}

TEST_F(ScriptedFaults, AServerThatRefusesEverythingFailsEveryOperation) {
  // From the greeting on: the login fails, and the next listing gets a
  // connection of its own.
  {
    FtpScript refusing;
    refusing.send("220 ready\r\n").replyToEverything(500, "No.");
    ScriptedFtpServer server(std::vector<FtpScript>{refusing, freshSession()});
    auto profile = profileFor(server.port());
    auto host = startHost();
    EXPECT_FALSE(host->list("/A/dir").ok);
    EXPECT_TRUE(host->logged("login failed: the server answered 500 No.", host::kMsgImportantError)) << host->dump();
    EXPECT_EQ(host->list("/A/dir").names, okNames()) << host->dump();
  }
  // After the login: nothing is done, nothing is reported as done, and the
  // local file stays as it was.
  {
    FtpScript refusing;
    login(refusing).replyToEverything(550, "Refused.");
    ScriptedFtpServer server(refusing);
    auto profile = profileFor(server.port());
    auto host = startHost();
    writeFile(profile->local("keep.txt"), "precious");
    EXPECT_FALSE(host->list("/A/dir").ok);
    EXPECT_EQ(host->get("/A/dir/keep.txt", profile->local("keep.txt"), 1), host::kFileNotFound);
    EXPECT_EQ(readFile(profile->local("keep.txt")), "precious");
    EXPECT_EQ(host->put(profile->local("keep.txt"), "/A/dir/keep.txt", 1), host::kFileWriteError);
    EXPECT_FALSE(host->mkdir("/A/dir/new"));
    EXPECT_FALSE(host->remove("/A/dir/keep.txt"));
    EXPECT_TRUE(host->logged("550 Refused.", host::kMsgImportantError)) << host->dump();
  }
}

TEST_F(ScriptedFaults, ARefusedDownloadNeverLosesTheLocalFile) {
  struct Case {
    const char* name;
    std::function<void(FtpScript&)> afterRetr;
    int result;
  };
  std::vector<Case> cases = {
      {"550", [](FtpScript& s) { s.send("550 No such file\r\n"); }, host::kFileNotFound},
      {"425", [](FtpScript& s) { s.send("425 Cannot open data connection\r\n"); }, host::kFileReadError},
      {"closed before 150", [](FtpScript& s) { s.closeControl(); }, host::kFileReadError},
      {"data first, then 550",
       [](FtpScript& s) { s.acceptData().dataSend("not the file").dataClose().silence(200ms).send("550 No\r\n"); },
       host::kFileNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FtpScript first;
    login(first).respond("CWD", "250 OK\r\n").expect("PASV").pasv().expect("RETR");
    c.afterRetr(first);
    ScriptedFtpServer server(std::vector<FtpScript>{first, recovery()});
    auto profile = profileFor(server.port());
    auto host = startHost();
    writeFile(profile->local("keep.txt"), "precious");
    const int result = host->get("/A/dir/keep.txt", profile->local("keep.txt"), 1);
    EXPECT_TRUE(result == c.result || (c.result == host::kFileNotFound && result == host::kFileReadError))
        << "result " << result;
    EXPECT_NE(result, host::kFileOk);
    EXPECT_EQ(readFile(profile->local("keep.txt")), "precious");
    EXPECT_TRUE(host->logged("download of keep.txt failed", host::kMsgImportantError)) << host->dump();
  }
}

TEST_F(ScriptedFaults, NamesThatLeaveTheFolderNeverReachTheHost) {
  const std::string hostile = std::string(kListing) +
                              "drwxr-xr-x    2 1001     1001         4096 Dec 20 22:42 .\r\n"
                              "drwxr-xr-x    2 1001     1001         4096 Dec 20 22:42 ..\r\n"
                              "-rw-r--r--    1 1001     1001            5 Dec 20 22:42 a/b\r\n"
                              "-rw-r--r--    1 1001     1001            5 Dec 20 22:42 ../../x\r\n"
                              "lrwxrwxrwx    1 1001     1001            5 Dec 20 22:42 ../up -> /etc\r\n"
                              "-rw-r--r--    1 1001     1001            5 Dec 20 22:42 /etc/passwd\r\n" +
                              std::string("-rw-r--r--    1 1001     1001            5 Dec 20 22:42 nul\0x\r\n", 63);
  FtpScript s;
  login(s);
  serveListing(s, hostile);
  ScriptedFtpServer server(s);
  auto profile = profileFor(server.port());
  auto host = startHost();
  TestHost::Listing listing = host->list("/A/dir");
  ASSERT_TRUE(listing.ok) << host->dump();
  EXPECT_EQ(listing.names, okNames());
}

}  // namespace
}  // namespace kestrel::robust

namespace kestrel::robust {
namespace {

// A protected download whose server pauses between two parts: a pause is
// no fault, and the file must arrive whole.
TEST_F(ScriptedFaults, AProtectedDownloadSurvivesAPauseOfTheServer) {
  const std::string first = patterned(100000), second = patterned(50000);
  FtpScript s;
  s.send("220 ready\r\n")
      .respond("AUTH TLS", "234 Go ahead\r\n")
      .startTls()
      .respond("USER", "331 Password please\r\n")
      .respond("PASS", "230 Logged in\r\n")
      .respond("PBSZ", "200 PBSZ=0\r\n")
      .respond("PROT", "200 Protection set\r\n")
      .respond("PWD", "257 \"/home\" is the current directory\r\n")
      .respond("TYPE", "200 Type set\r\n")
      .respond("CWD", "250 OK\r\n")
      .expect("PASV")
      .pasv()
      .expect("RETR")
      .send("150 Sending\r\n")
      .acceptData(true)
      .dataSend(first)
      .silence(300ms)
      .dataSend(second)
      .dataClose()
      .send("226 Done\r\n");
  ScriptedFtpServer server(s);
  TestProfile profile({{"A", server.port(), AUTH_TLS_SECURE}});
  auto host = startHost();
  host->setAnswers(true, "");
  EXPECT_EQ(host->get("/A/dir/f.bin", profile.local("f.bin"), 1), host::kFileOk) << host->dump();
  EXPECT_EQ(readFile(profile.local("f.bin")), first + second);
  EXPECT_TRUE(server.errors().empty()) << server.errors().front();
}

}  // namespace
}  // namespace kestrel::robust

namespace kestrel::robust {
namespace {

// The host process shares libcrypto with the plugin: after the plugin has
// used TLS and been unloaded, the host's own TLS objects must still work.
TEST_F(ScriptedFaults, TheHostsOwnTlsWorksAfterThePluginIsUnloaded) {
  FtpScript s;
  s.send("220 ready\r\n")
      .respond("AUTH TLS", "234 Go ahead\r\n")
      .startTls()
      .respond("USER", "331 Password please\r\n")
      .respond("PASS", "230 Logged in\r\n")
      .respond("PWD", "257 \"/home\" is the current directory\r\n")
      .respond("TYPE", "200 Type set\r\n");
  serveListing(s);
  ScriptedFtpServer server(s);
  TestProfile profile({{"A", server.port(), AUTH_TLS}});
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    {
      TestHost host(KESTREL_ROBUST_PLUGIN);
      host.start();
      host.setAnswers(true, "");
      if (host.list("/A/dir").names != okNames()) _exit(10);
    }  // disconnects and unloads
    _exit(useTlsAsTheHost() ? 0 : 11);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the host died of signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace kestrel::robust
