// The dispatcher with real sessions against a scripted server: a password
// prompt the user cancels ends the operation as a user abort (5), not as a
// read or write error.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <ostream>
#include <string>

#include "ftp/FtpSession.h"
#include "platform/host_abi.h"
#include "plugin/CMain.h"
#include "tests/plugin/host_log_capture.h"
#include "tests/support/login_script.h"
#include "tests/support/scripted_ftp_server.h"

namespace {

using kestrel::test::FtpScript;
using kestrel::test::ScriptedFtpServer;

// Runs a CMain with real sessions through one download and one upload per case, where a case pairs
// a stored password with a server script. The request callback refuses each question and counts
// those for a password; the count is a global because the callback is a plain function with no
// context argument. SetUp resets it and builds the plugin, and the test body then adds the
// connection, since the server's port is known only once the server runs.
std::atomic<int> gPasswordQuestions{0};

// The user cancels every question.
int cancelEverything(int, int type, char*, char*, char*, int) {
  if (type == host::kRequestPassword) ++gPasswordQuestions;
  return 0;
}

struct CancelCase {
  const char* what;
  const char* storedPassword;
  FtpScript script;
};
// GoogleTest finds this by argument lookup and prints the case's name instead of the raw bytes of
// the struct.
void PrintTo(const CancelCase& c, std::ostream* out) { *out << c.what; }

class CancelledPrompt : public ::testing::TestWithParam<CancelCase> {
 protected:
  void SetUp() override {
    gPasswordQuestions = 0;
    hostLogLines().clear();
    // Plain connections only: no certificate is ever checked.
    const ServerCertificateCheck refuse = [](ssl_st*, const ServerIdentity&) { return false; };
    main = std::make_unique<CMain>(1, nullptr, captureHostLog, cancelEverything, realSessionFactory(refuse), nullptr);
  }
  void TearDown() override {
    if (main) main->FsDisconnect("/");
    main.reset();
  }

  void addConnection(uint16_t port, const std::string& password) {
    auto* record = new CConnectionMetadata;
    record->setSession("A");
    record->setHost("127.0.0.1");
    record->setPort(port);
    record->setUsername("user");
    record->setPassword(password);
    main->connections().addConnection(record);
  }

  std::unique_ptr<CMain> main;
};

TEST_P(CancelledPrompt, EndsTheDownloadAndTheUploadAsAUserAbort) {
  // The script is given twice because a cancelled login leaves no session to reuse: the upload
  // connects again.
  ScriptedFtpServer server({GetParam().script, GetParam().script});
  addConnection(server.port(), GetParam().storedPassword);
  EXPECT_EQ(main->FsGetFile("/A/f.txt", ::testing::TempDir() + "/kestrel-never-written", 0, nullptr),
            host::kFileUserAbort);
  EXPECT_EQ(main->FsPutFile("/A/f.txt", ::testing::TempDir() + "/kestrel-never-read", 0), host::kFileUserAbort);
  // One question per operation, 1 + 1. The stored password "wrong" is sent without a question, so
  // it adds none.
  EXPECT_EQ(gPasswordQuestions, 2);
}

// Ends at the 331: with the prompt cancelled there is no password to send, so no PASS is expected.
FtpScript noPasswordStored() {
  FtpScript script;
  script.send(kestrel::test::kReadyBanner).respond("USER", "331 pw?\r\n");
  return script;
}

FtpScript storedPasswordRefused() {
  FtpScript script;
  script.send(kestrel::test::kReadyBanner).respond("USER", "331 pw?\r\n").respond("PASS", "530 Login incorrect.\r\n");
  return script;
}

// The case name becomes part of the test name, so it may hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(Prompts, CancelledPrompt,
                         ::testing::Values(CancelCase{"TheFirstPrompt", "", noPasswordStored()},
                                           CancelCase{"TheQuestionAfterA530", "wrong", storedPasswordRefused()}),
                         [](const ::testing::TestParamInfo<CancelCase>& info) { return info.param.what; });

}  // namespace
