// The password the user typed on the main thread, also at a reconnect after
// the server refused the stored one, is what the connection's background
// sessions log in with from then on.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "plugin/CMain.h"
#include "tests/plugin/FakeSession.h"
#include "tests/plugin/host_log_capture.h"

namespace {

// The password the session's last login went through with, as a real
// session keeps it.
class AnsweringSession : public FakeSession {
 public:
  AnsweringSession(FakeServer& server, CConnectionMetadata* record, const std::string& answered)
      : FakeSession(server, record), mAnswered(answered) {}
  std::string answeredPassword() const override { return mAnswered; }

 private:
  const std::string& mAnswered;
};

TEST(AnsweredPassword, AReconnectsTypedPasswordReachesTheBackgroundSessions) {
  FakeServer server;
  std::string answered = "stored";
  std::vector<std::string> loggedInWith;
  CMain main(1, nullptr, captureHostLog, nullptr,
             [&](CTCCallbacks*, CConnectionMetadata* record) -> std::unique_ptr<FtpSession> {
               loggedInWith.push_back(record->getPassword());
               return std::make_unique<AnsweringSession>(server, record, answered);
             },
             nullptr);
  auto* record = new CConnectionMetadata;
  record->setSession("A");
  record->setHost("127.0.0.1");
  record->setUsername("user");
  record->setPassword("stored");
  main.connections().addConnection(record);

  // Each as the export unit runs it: its background session closes after it.
  auto backgroundDownload = [&] {
    std::thread([&] {
      EXPECT_EQ(main.FsGetFile("/A/f.txt", "/nonexistent/f", 0, nullptr), host::kFileOk);
      main.afterExport();
    }).join();
  };
  { main.checkConnection("/A/x", true); }
  backgroundDownload();
  // The panel's session logs in again during an operation; the server
  // refused "stored" and the user typed "typed".
  {
    const SessionUse use = main.checkConnection("/A/x", true);
    answered = "typed";
  }
  backgroundDownload();
  backgroundDownload();
  EXPECT_EQ(loggedInWith, (std::vector<std::string>{"stored", "stored", "typed", "typed"}));
  main.FsDisconnect("/");
}

}  // namespace
