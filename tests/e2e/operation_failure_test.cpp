// An operation the server refuses on an open connection is told in one
// message box on the main thread: naming the server, the operation and the
// server's reply; one for the host's whole status bracket, none on a worker.
#include <gtest/gtest.h>

#include <thread>

#include "tests/e2e/plugin_with_server.h"

namespace kestrel::e2e {
namespace {

using test::FtpServerKind;

// statusInfo takes these as its second and third arguments: which end of the bracket it marks,
// then the operation the bracket surrounds.
constexpr int kStatusStart = 0;
constexpr int kStatusEnd = 1;
constexpr int kStatusOpDelete = 8;

// Gathers the one-button message boxes recorded since the last clear(), in order. Password and
// yes/no requests have other types and are not counted, so a test may cause a prompt and still
// expect no box.
std::vector<Request> boxes() {
  std::vector<Request> found;
  for (const Request& request : HostRecord::instance().requests())
    if (request.type == host::kRequestMsgOk) found.push_back(request);
  return found;
}

using OperationFailure = PluginWithServer;

TEST_P(OperationFailure, EachRefusedOperationIsOneBoxWithTheServersReply) {
  // The folder must exist beforehand, or the mkdir case below would succeed.
  mServer->makeDir("there");
  // Opens the session first, so each case meets a refused operation and not a failed login.
  ASSERT_TRUE(mPlugin->list(onA()).ok) << record().dump();
  const struct {
    const char* operation;
    // Gives 0 for a refusal. renMov returns 0 on success, so its case maps 0 to 1 and any other
    // result to 0.
    std::function<int()> run;
    const char* names;
  } refused[] = {
      {"delete", [&] { return mPlugin->deleteFile(onA("missing.txt")); }, "Cannot delete /A/missing.txt on 127.0.0.1:"},
      {"mkdir", [&] { return mPlugin->mkDir(onA("there")); }, "Cannot create the folder /A/there on 127.0.0.1:"},
      {"rmdir", [&] { return mPlugin->removeDir(onA("nowhere")); }, "Cannot remove the folder /A/nowhere on 127.0.0.1:"},
      {"rename", [&] { return mPlugin->renMov(onA("missing.txt"), onA("other.txt"), 1, 0) == 0 ? 1 : 0; },
       "Cannot rename /A/missing.txt to /A/other.txt on 127.0.0.1:"},
      {"list", [&] { return mPlugin->list(onA("nowhere")).ok ? 1 : 0; }, "Cannot list /A/nowhere on 127.0.0.1:"},
  };
  for (const auto& c : refused) {
    record().clear();
    EXPECT_EQ(c.run(), 0) << c.operation;
    const std::vector<Request> told = boxes();
    // An assertion that ends the test, because told[0] is read next.
    ASSERT_EQ(told.size(), 1u) << c.operation << "\n" << record().dump();
    // rfind from position 0 matches only at the start, so this is a prefix test; the expected text
    // stops at the colon and leaves what follows the address unchecked.
    EXPECT_EQ(told[0].text.rfind(c.names, 0), 0u) << told[0].text;
    EXPECT_NE(told[0].text.find("the server answered 550"), std::string::npos) << told[0].text;
    EXPECT_EQ(told[0].text.find("CFTPConnection"), std::string::npos) << told[0].text;
  }
}

TEST_P(OperationFailure, ADeleteOfManyThatAllFailIsOneBoxForTheBracket) {
  ASSERT_TRUE(mPlugin->list(onA()).ok);
  record().clear();
  mPlugin->statusInfo(onA() + "/", kStatusStart, kStatusOpDelete);
  for (const char* name : {"gone1.txt", "gone2.txt", "gone3.txt"}) EXPECT_EQ(mPlugin->deleteFile(onA(name)), 0);
  mPlugin->statusInfo(onA() + "/", kStatusEnd, kStatusOpDelete);
  // Counted after the closing call, so the box may come at the first failure or at the end of the
  // bracket.
  EXPECT_EQ(boxes().size(), 1u) << record().dump();
  // The next action is told again.
  EXPECT_EQ(mPlugin->deleteFile(onA("gone4.txt")), 0);
  // The record was not cleared: one box from the bracket plus one for gone4.txt.
  EXPECT_EQ(boxes().size(), 2u) << record().dump();
}

TEST_P(OperationFailure, AWorkersFailureIsLoggedOnly) {
  ASSERT_TRUE(mPlugin->list(onA()).ok);
  record().clear();
  // Starts at -1 so that the 0 expected below can only come from deleteFile; join() makes the read
  // safe.
  int deleted = -1;
  std::thread([&] { deleted = mPlugin->deleteFile(onA("missing.txt")); }).join();
  EXPECT_EQ(deleted, 0);
  EXPECT_TRUE(boxes().empty()) << record().dump();
}

TEST_P(OperationFailure, AServerGoneAwayIsOneBoxAndACancelledPromptNone) {
  ASSERT_TRUE(mPlugin->list(onA()).ok);
  // Stopped only after a good listing, so the plugin still holds a session when the server goes.
  mServer->stop();
  record().clear();
  EXPECT_FALSE(mPlugin->list(onA()).ok);
  const std::vector<Request> told = boxes();
  ASSERT_EQ(told.size(), 1u) << record().dump();
  EXPECT_NE(told[0].text.find("127.0.0.1"), std::string::npos) << told[0].text;

  // The server must be reachable again, or the listing of Ask could fail for that reason and not
  // for the cancelled prompt.
  mServer->restart();
  record().clear();
  record().setAnswers(true, "");  // the password prompt is cancelled
  EXPECT_FALSE(mPlugin->list(on("Ask")).ok);
  EXPECT_TRUE(boxes().empty()) << record().dump();
}

// Four tests over three cases make twelve runs, one server kind and connection type per case.
INSTANTIATE_TEST_SUITE_P(EveryServer, OperationFailure,
                         ::testing::Values(ServerCase{FtpServerKind::Vsftpd, NONE},
                                           ServerCase{FtpServerKind::Proftpd, AUTH_TLS_SECURE},
                                           ServerCase{FtpServerKind::PureFtpd, PLAIN}),
                         caseName);

}  // namespace
}  // namespace kestrel::e2e
