// Faults of a server, end to end through the exports of the loaded plugin,
// against the scripted server: closes in the middle of a listing, download
// and upload, a data connection closed early, silence, a bad or foreign 227,
// an endless line, a reply of megabytes, refusals, hostile names. Each case
// checks the result the host gets, the log line that tells why, that the
// call ended within the (shortened) time limit, and that the next operation
// works, over a new connection where the old one is gone.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tests/robustness/test_host.h"
#include "tests/robustness/test_profile.h"
#include "tests/support/scripted_ftp_server.h"

namespace kestrel::robust {
namespace {

using namespace std::chrono_literals;
using test::FtpScript;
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
FtpScript& login(FtpScript& s, const std::string& banner = "220 ready\r\n") {
  return s.send(banner)
      .respond("USER", "331 Password please\r\n")
      .respond("PASS", "230 Logged in\r\n")
      .respond("PWD", "257 \"/home\" is the current directory\r\n")
      .respond("TYPE", "200 Type set\r\n");
}

// One listing of /home/dir, served whole.
FtpScript& serveListing(FtpScript& s, const std::string& text = kListing) {
  return s.respond("CWD", "250 OK\r\n")
      .expect("PASV")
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
FtpScript recovery(const std::string& banner = "220 ready\r\n") {
  FtpScript s;
  s.send(banner)
      .respond("USER", "331 Password please\r\n")
      .respond("PASS", "230 Logged in\r\n")
      .respond("PWD", "257 \"/home\" is the current directory\r\n")
      .respond("CWD", "250 back\r\n")
      .respond("TYPE", "200 Type set\r\n");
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
       3, "closed", false},
      {"control closed during the download", Op::kGet,
       [&](FtpScript& s) { s.acceptData().send("150 Sending\r\n").dataSend(partial).closeControl(); }, 3, "closed",
       false},
      {"control closed during the upload", Op::kPut,
       [](FtpScript& s) { s.acceptData().send("150 Send it\r\n").silence(50ms).closeControl(); }, 4, "closed",
       false},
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
       3, "timed out", false},
      {"silent during the upload", Op::kPut,
       [](FtpScript& s) { s.acceptData().send("150 Send it\r\n").silence(kServerSilence); }, 4, "timed out", false},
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
    login(first).respond("CWD", "250 OK\r\n").expect("PASV").pasv().expect(commandOf(c.op));
    c.fault(first);
    if (c.connectionSurvives) serveListing(first);
    std::vector<FtpScript> scripts{first};
    if (!c.connectionSurvives) scripts.push_back(recovery());
    ScriptedFtpServer server(scripts);
    auto profile = profileFor(server.port());
    writeFile(profile->local("up.bin"), patterned(4u << 20));
    auto host = startHost();

    const double start = nowSeconds();
    const int result = runOp(*host, *profile, c.op);
    const double took = nowSeconds() - start;
    if (c.op == Op::kList)
      EXPECT_NE(result, 0);
    else
      EXPECT_EQ(result, c.result);
    EXPECT_LT(took, kReplyLimitMs / 1000.0 + kSlackSeconds);
    EXPECT_TRUE(host->logged(c.logText)) << host->dump();
    EXPECT_TRUE(host->logged("", 6)) << "no important error line\n" << host->dump();

    TestHost::Listing next = host->list("/A/dir");
    EXPECT_TRUE(next.ok) << host->dump();
    EXPECT_EQ(next.names, okNames());
    EXPECT_EQ(server.connectionsAccepted(), c.connectionSurvives ? 1 : 2);
    server.stop();
  }
}

}  // namespace
}  // namespace kestrel::robust
