// The certificate question where no dialog can be shown, and with helpers
// that fail: no display, no helper, a helper that crashes or answers
// nonsense. No display server is needed.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>

#include "platform/host_abi.h"
#include "base/CTCCallbacks.h"
#include "tests/ui/helper_fixture.h"
#include "tests/ui/host_capture.h"
#include "tests/ui/tls_handshake.h"
#include "ui/dialog_client.h"
#include "ui/TrustedCertificates.h"
#include "ui/confirm_server_certificate.h"
#include "tests/support/temp_dir.h"

namespace {

using kestrel::test::HostCapture;

using kestrel::test::anyContains;

// Asks as a fresh plugin would: nothing remembered from an earlier answer.
bool confirmOnce(SSL* ssl) {
  // A new object for each call keeps an Accept from one round from answering the next, so a test
  // can ask about the same connection repeatedly.
  TrustedCertificates nothingRemembered("");
  return confirmServerCertificate(ssl, ServerIdentity{"A", "localhost", 21}, nothingRemembered);
}

// The fixture plus one self-signed certificate for the whole suite.
class WithoutDialogTest : public kestrel::test::NoDisplayTest {
 protected:
  // The directory must exist before makeSelfSigned writes into it, and it stays until the suite
  // ends because each handshake uses the certificate made here.
  static void SetUpTestSuite() {
    sTemp = std::make_unique<kestrel::test::TempDir>("kestrel-cert-nodisplay");
    sCertDirectory = sTemp->path();
    sCertificate = kestrel::test::makeSelfSigned(sCertDirectory, "/CN=localhost");
  }
  static void TearDownTestSuite() { sTemp.reset(); }

  static std::unique_ptr<kestrel::test::TempDir> sTemp;
  static std::string sCertDirectory;
  static kestrel::test::MadeCertificate sCertificate;
};
// Static members that are not inline need one definition outside the class.
std::unique_ptr<kestrel::test::TempDir> WithoutDialogTest::sTemp;
std::string WithoutDialogTest::sCertDirectory;
kestrel::test::MadeCertificate WithoutDialogTest::sCertificate;

// One handshake serves both rounds: asking reads the connection without using it up, and only the
// host's answer decides the result.
TEST_F(WithoutDialogTest, NoDisplayPutsTheReportToTheHostAsYesNo) {
  kestrel::test::TlsHandshake tls(sCertificate, "", "localhost");
  ASSERT_TRUE(tls.completed());
  for (bool yes : {true, false}) {
    HostCapture::install();
    HostCapture::answerYes() = yes;
    EXPECT_EQ(confirmOnce(tls.client()), yes);
    ASSERT_EQ(HostCapture::requests().size(), 1u);
    const auto& request = HostCapture::requests()[0];
    EXPECT_EQ(request.type, host::kRequestMsgYesNo);
    EXPECT_EQ(request.title, "Server certificate details");
    EXPECT_NE(request.text.find("Common Name: localhost\nSHA1 Hash: "), std::string::npos);
    EXPECT_NE(request.text.find("Certificate is selfsigned"), std::string::npos);
  }
  // These are the messages of the last round, the one answered with no, so the report is logged
  // even when the user refuses. Code 18 is OpenSSL's result for a self-signed server certificate.
  std::vector<std::string> log = HostCapture::texts(host::kMsgDetails);
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 4),
            (std::vector<std::string>{"<<<<CERT INFO>>>>", "localhost", "<<<</CERT INFO>>>>", "Verify code: 18"}));
}

TEST_F(WithoutDialogTest, NeverPromptsWhereTheCallMayNot) {
  kestrel::test::TlsHandshake tls(sCertificate, "", "");
  ASSERT_TRUE(tls.completed());
  // The host would say yes, so a prompt that slipped through would turn the expected refusal into
  // an acceptance.
  HostCapture::answerYes() = true;
  CTCCallbacks::setMayPrompt(false);
  EXPECT_FALSE(confirmOnce(tls.client()));
  EXPECT_TRUE(HostCapture::requests().empty());
  EXPECT_TRUE(anyContains(HostCapture::texts(host::kMsgDetails), "cannot be confirmed"));

}

TEST_F(WithoutDialogTest, NoCertificateIsRefusedSilently) {
  // This SSL object never connects and so has no peer certificate. The refusal has to come before
  // the report and the question: neither a request nor a log message is allowed.
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  SSL* ssl = SSL_new(context);
  HostCapture::answerYes() = true;
  EXPECT_FALSE(confirmOnce(ssl));
  EXPECT_TRUE(HostCapture::requests().empty());
  EXPECT_TRUE(HostCapture::messages().empty());
  SSL_free(ssl);
  SSL_CTX_free(context);
}

// The helper cannot start or cannot open the display: the host asks instead.
// It started and failed: that is Disconnect, and nobody is asked.
TEST_F(WithoutDialogTest, HelperFailuresDecideAsDisconnectOrFallBack) {
  kestrel::test::TlsHandshake tls(sCertificate, "", "");
  ASSERT_TRUE(tls.completed());
  // hostAsked is also the expected result, because the host answers yes whenever it is asked. The
  // "no display" helper exits normally with the answer "unavailable" (11 bytes) and still falls
  // back to the host. "nonsense" sends the request back, which is no answer, and "accepts but
  // fails" prints a valid accept that its exit status 1 overrules.
  const struct {
    const char* what;
    std::string helper;
    bool hostAsked;
    const char* logPart;
  } cases[] = {
      {"missing", mDirectory + "/no-such-helper", true, "cannot start the dialog helper"},
      {"no display", fakeHelper("unavailable", "cat >/dev/null; printf 'kestrel-dialog 1\\n1\\nresult 11\\nunavailable\\nend 0\\n\\n'"),
       true, "cannot open the display"},
      {"crash", fakeHelper("crash", "cat >/dev/null; kill -SEGV $$"), false, "killed by signal 11"},
      {"exit status", fakeHelper("status", "cat >/dev/null; exit 3"), false, "exited with status 3"},
      {"nonsense", fakeHelper("echo", "cat"), false, "no valid answer"},
      {"accepts but fails", fakeHelper("late", "cat >/dev/null; printf 'kestrel-dialog 1\\n1\\nresult 6\\naccept\\nend 0\\n\\n'; exit 1"),
       false, "exited with status 1"},
  };
  for (const auto& c : cases) {
    HostCapture::install();
    HostCapture::answerYes() = true;
    // The helper is chosen anew for each case while the handshake is shared, so the helper's
    // behaviour is the only thing that varies.
    useHelper(c.helper);
    EXPECT_EQ(confirmOnce(tls.client()), c.hostAsked) << c.what;
    EXPECT_EQ(HostCapture::requests().size(), c.hostAsked ? 1u : 0u) << c.what;
    EXPECT_TRUE(anyContains(HostCapture::texts(host::kMsgDetails), c.logPart)) << c.what;
  }
}

TEST_F(WithoutDialogTest, HelperAcceptIsTheOnlyYes) {
  kestrel::test::TlsHandshake tls(sCertificate, "", "");
  ASSERT_TRUE(tls.completed());
  // The number after "result" is the byte length of the word: 6 for "accept", 10 for "disconnect".
  // A wrong length would fail as an invalid answer, and the reject case would then pass for the
  // wrong reason.
  useHelper(fakeHelper("accept", "cat >/dev/null; printf 'kestrel-dialog 1\\n1\\nresult 6\\naccept\\nend 0\\n\\n'"));
  EXPECT_TRUE(confirmOnce(tls.client()));
  useHelper(fakeHelper("reject", "cat >/dev/null; printf 'kestrel-dialog 1\\n1\\nresult 10\\ndisconnect\\nend 0\\n\\n'"));
  EXPECT_FALSE(confirmOnce(tls.client()));
  // The host stays unasked even after the refusal: a helper that gave a valid answer has settled
  // the matter.
  EXPECT_TRUE(HostCapture::requests().empty());
}

// A helper that dies before reading must not take the host down with SIGPIPE.
TEST_F(WithoutDialogTest, HelperThatReadsNothingDoesNotKillTheHost) {
  useHelper(fakeHelper("deaf", "exit 0"));
  // 4 << 20 is 4 MiB, far more than a pipe normally buffers, so the write cannot finish before the
  // helper is gone. The exit status 0 does not help it: without an answer the result is Failed.
  dialog::HelperResult result = dialog::runHelper(std::string(4 << 20, 'x'));
  EXPECT_EQ(result.status, dialog::HelperResult::Failed);
}

}  // namespace
