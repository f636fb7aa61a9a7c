// A connect that fails on the main thread is told once in a message box
// naming the server and the reason; a refused password is asked again.
#include <gtest/gtest.h>

#include <thread>

#include "tests/e2e/plugin_with_server.h"

namespace kestrel::e2e {
namespace {

using test::FtpServerKind;

// Filters the process-wide record by type, keeping the order of the requests. The result holds
// copies, so a vector taken earlier does not grow; call this again after a further operation to
// count its requests.
std::vector<Request> requestsOf(int type) {
  std::vector<Request> found;
  for (const Request& request : HostRecord::instance().requests())
    if (request.type == type) found.push_back(request);
  return found;
}

using ConnectFailure = PluginWithServer;

TEST_P(ConnectFailure, ARefusedPasswordIsAskedAgainThreeTimesThenExplainedOnce) {
  record().setPasswords({"wrong1", "wrong2", "wrong3", "wrong4"});
  EXPECT_FALSE(mPlugin->list(on("Ask")).ok);
  const std::vector<Request> asked = requestsOf(host::kRequestPassword);
  // Four requests are the first question plus three repeats, one for each queued password. The
  // assertion stops the test here on a shorter list, since the code below indexes into it.
  ASSERT_EQ(asked.size(), 4u) << record().dump();
  EXPECT_EQ(asked[0].text, "Password:") << "nothing was refused yet";
  for (size_t i = 1; i < asked.size(); ++i) {
    EXPECT_EQ(asked[i].text,
              "The server refused the password for " + std::string(mServer->user()) + "@127.0.0.1; enter it again");
    EXPECT_EQ(asked[i].title, "Kestrel: password refused");
  }
  const std::vector<Request> told = requestsOf(host::kRequestMsgOk);
  ASSERT_EQ(told.size(), 1u) << record().dump();
  // rfind with position 0 matches only at the start of the text, so this is a prefix test:
  // whatever follows the 530 code may differ between servers.
  EXPECT_EQ(told[0].text.rfind("Login refused by 127.0.0.1: 530", 0), 0u) << told[0].text;
}

TEST_P(ConnectFailure, ThePasswordTypedAfterARefusalLogsInAndServesTheWorkers) {
  mServer->putFile("x.txt", "xyz");
  record().setPasswords({"wrong", mServer->password()});
  ASSERT_TRUE(mPlugin->list(on("Ask")).ok) << record().dump();
  EXPECT_EQ(requestsOf(host::kRequestPassword).size(), 2u);
  EXPECT_TRUE(requestsOf(host::kRequestMsgOk).empty());
  // Counts requests of every type, so a question or message of any kind raised by the worker's
  // download would change it.
  const size_t questions = record().requests().size();
  int result = -1;
  // The join comes before result is read, so the worker's write is complete and visible here.
  std::thread([&] { result = mPlugin->getFile(on("Ask", "x.txt"), local("x.txt"), 0); }).join();
  EXPECT_EQ(result, host::kFileOk) << record().dump();
  EXPECT_EQ(record().requests().size(), questions);
}

TEST_P(ConnectFailure, AnUnreachableServerIsOneMessageOnTheMainThreadAndNoneOnAWorker) {
  EXPECT_FALSE(mPlugin->list(on("Down")).ok);
  std::vector<Request> told = requestsOf(host::kRequestMsgOk);
  ASSERT_EQ(told.size(), 1u) << record().dump();
  EXPECT_EQ(told[0].text.rfind("Cannot connect to 127.0.0.1:", 0), 0u) << told[0].text;
  EXPECT_EQ(told[0].thread, std::this_thread::get_id());

  int result = -1;
  std::thread([&] { result = mPlugin->getFile(on("Down", "x.txt"), local("x.txt"), 0); }).join();
  EXPECT_EQ(result, host::kFileReadError);
  // The record still holds the message from the listing above, so a count of 1 means the worker
  // added none.
  EXPECT_EQ(requestsOf(host::kRequestMsgOk).size(), 1u) << "a background operation shows no message";
}

// Each server is paired with one security setting, not with all of them: three cases, so the three
// tests make nine runs.
INSTANTIATE_TEST_SUITE_P(EveryServer, ConnectFailure,
                         ::testing::Values(ServerCase{FtpServerKind::Vsftpd, NONE},
                                           ServerCase{FtpServerKind::Proftpd, AUTH_TLS_SECURE},
                                           ServerCase{FtpServerKind::PureFtpd, PLAIN}),
                         caseName);

}  // namespace
}  // namespace kestrel::e2e
