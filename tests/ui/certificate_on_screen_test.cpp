// The certificate dialog in the helper, opened by confirmServerCertificate
// for real TLS sessions: self-signed, for another name, expired, remembered,
// changed, and trusted (no dialog at all).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "platform/host_abi.h"
#include "tests/support/test_authority.h"
#include "tests/ui/helper_fixture.h"
#include "tests/ui/host_capture.h"
#include "tests/ui/tls_handshake.h"
#include "tests/ui/virtual_screen.h"
#include "ui/TrustedCertificates.h"
#include "ui/confirm_server_certificate.h"
#include "tests/support/temp_dir.h"

namespace {

using kestrel::test::anyContains;
using kestrel::test::CertificateFields;
using kestrel::test::HostCapture;
using kestrel::test::IssuedCertificate;
using kestrel::test::TestAuthority;
using kestrel::test::VirtualScreen;

constexpr const char kTitle[] = "^Server certificate details$";
// File names are appended directly, so the trailing slash is needed.
const std::string kScreens = KESTREL_BINARY_DIR "/tests/ui/screenshots/";

// The folder, the authority and the self-signed certificate are made once and shared by the suite,
// while each test gets its own trust store. Tests go through confirmWith, which runs the
// confirmation on another thread and plays the user on the virtual screen.
class CertificateOnScreenTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    VirtualScreen::get();
    // The folder comes first because the authority and the certificates are created inside it.
    sFolder = new kestrel::test::TempDir("kestrel-cert-screen");
    sDirectory = sFolder->path();
    sAuthority = new TestAuthority(sDirectory);
    CertificateFields fields;
    fields.commonName = "localhost";
    sSelfSigned = TestAuthority::selfSigned(sDirectory, "self", fields);
    std::filesystem::create_directories(kScreens);
  }
  static void TearDownTestSuite() {
    // The authority was built on the folder's path, so it goes before the folder.
    delete sAuthority;
    delete sFolder;
  }

  void SetUp() override {
    HostCapture::install();
    HostCapture::answerYes() = true;  // a fallback to the host would say yes: it must not happen
    setenv("KESTREL_DIALOG", KESTREL_BINARY_DIR "/kestrel-dialog", 1);
    // The trust file is named after the test. Without that, a certificate trusted in one test
    // would suppress the dialog in the next, as they share the folder and the server identity.
    mTrusted = std::make_unique<TrustedCertificates>(sDirectory + "/" + testName() + ".trust");
  }
  // A dialog left over from a failed test would match the same title and be answered by the next
  // one.
  void TearDown() override { VirtualScreen::get().killWindows(kTitle); }

  static std::string testName() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

  // Asks about `server` for `who` and, once the dialog is up, answers with
  // `answer`. An empty answer expects no dialog at all.
  bool confirmWith(const IssuedCertificate& server, const ServerIdentity& who,
                   const std::function<void(const std::string& window)>& answer, bool trustAuthority = false) {
    // Without trustAuthority the client gets an empty authority path, so certificates issued by
    // the test authority count as unknown too.
    kestrel::test::TlsHandshake tls({server.certPath, server.keyPath, ""}, trustAuthority ? sAuthority->certPath() : "",
                                    who.host);
    EXPECT_TRUE(tls.completed());
    // The call blocks until the dialog is answered, so it needs its own thread while this one
    // presses the keys. Capturing by reference is fine because every return path waits for
    // asked.get() first.
    auto asked = std::async(std::launch::async, [&] { return confirmServerCertificate(tls.client(), who, *mTrusted); });
    VirtualScreen& screen = VirtualScreen::get();
    if (!answer) {
      // Not being ready after 15 seconds is taken to mean that a dialog is waiting. Killing it
      // afterwards lets get return.
      EXPECT_EQ(asked.wait_for(std::chrono::seconds(15)), std::future_status::ready) << "a dialog was shown";
      screen.killWindows(kTitle);
      return asked.get();
    }
    std::string window = screen.waitForWindow(kTitle);
    EXPECT_FALSE(window.empty()) << "the certificate dialog did not appear";
    if (!window.empty()) {
      // Key presses go to the window that has the focus, so the dialog must be active before the
      // answer is sent.
      EXPECT_TRUE(screen.activate(window)) << "the certificate dialog never had the focus";
      answer(window);
    }
    if (asked.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << "the certificate dialog did not close";
      // Without this, get below could wait forever on a dialog nobody answers.
      screen.killWindows(kTitle);
    }
    // A closing window could still match the title and be mistaken for the dialog of the next
    // confirmWith call.
    screen.waitUntilGone(kTitle);
    bool accepted = asked.get();
    // SetUp makes the host answer yes, so a fallback to the host could pass as an accepted dialog
    // if the requests were not checked.
    EXPECT_TRUE(HostCapture::requests().empty());
    return accepted;
  }
  static std::function<void(const std::string&)> keys(const std::string& which, const std::string& screenshot = "") {
    // Both strings are captured by value because the returned function runs after the arguments of
    // keys are gone.
    return [which, screenshot](const std::string& window) {
      if (!screenshot.empty()) {
        waitUntilCentred(window);
        VirtualScreen::get().screenshot(kScreens + screenshot);
      }
      VirtualScreen::get().key(which);
    };
  }
  // The dialog centres itself once it is shown; a photo shows it in place.
  static void waitUntilCentred(const std::string& window) {
    // Up to 100 tries 50 ms apart, about five seconds in all.
    for (int i = 0; i < 100; ++i) {
      kestrel::test::WindowGeometry g = VirtualScreen::get().geometry(window);
      // The window's centre is compared with the point 640, 400. A window 600 wide at x = 340 has
      // its centre at 640 and passes; at x = 300 the centre is 600, and a distance of exactly 40
      // is already too far.
      if (std::abs(g.x + g.width / 2 - 640) < 40 && std::abs(g.y + g.height / 2 - 400) < 60) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "the dialog is not centred on the screen";
  }

  const ServerIdentity mLocal{"A", "localhost", 2121};
  // Same label and port as mLocal, but the host is an address, so a certificate has to match by
  // another name.
  const ServerIdentity mAddress{"A", "127.0.0.1", 2121};
  std::unique_ptr<TrustedCertificates> mTrusted;
  static kestrel::test::TempDir* sFolder;
  static std::string sDirectory;
  static TestAuthority* sAuthority;
  static IssuedCertificate sSelfSigned;
};
kestrel::test::TempDir* CertificateOnScreenTest::sFolder = nullptr;
std::string CertificateOnScreenTest::sDirectory;
TestAuthority* CertificateOnScreenTest::sAuthority = nullptr;
IssuedCertificate CertificateOnScreenTest::sSelfSigned;

TEST_F(CertificateOnScreenTest, AcceptGoesOnAndIsRemembered) {
  VirtualScreen& screen = VirtualScreen::get();
  EXPECT_TRUE(confirmWith(sSelfSigned, mLocal, [&](const std::string& window) {
    waitUntilCentred(window);
    screen.screenshot(kScreens + "certificate-dialog.png");
    screen.key("alt+a");
  }));
  // The same connection again: no dialog.
  EXPECT_TRUE(confirmWith(sSelfSigned, mLocal, nullptr));
  // The second call used the same mTrusted object, so this shows memory within one lifetime.
  // Storage across lifetimes is tested with alt+t.
  EXPECT_TRUE(anyContains(HostCapture::texts(host::kMsgDetails), "accepted earlier for this server"));
}

TEST_F(CertificateOnScreenTest, EnterEscapeTheCloseBoxAndDisconnectRefuse) {
  // Return is among the refusals, so pressing Enter without reading must never accept the
  // certificate.
  const std::function<void(const std::string&)> refusals[] = {
      keys("Return"), keys("Escape"), keys("alt+d"),
      [](const std::string& window) { VirtualScreen::get().closeBox(window); }};
  // The four rounds use the same certificate and server, so each one also shows that the refusal
  // before it was not remembered as consent.
  for (const auto& refuse : refusals) EXPECT_FALSE(confirmWith(sSelfSigned, mLocal, refuse));
}

TEST_F(CertificateOnScreenTest, AlwaysTrustIsStoredAndTheNextLifetimeAsksNothing) {
  EXPECT_TRUE(confirmWith(sSelfSigned, mLocal, keys("alt+t")));
  // A new store is built from the same file, so only what was written to disk can answer the next
  // call.
  mTrusted = std::make_unique<TrustedCertificates>(mTrusted->file());
  // The label is now B while host and port are unchanged, so stored trust must not depend on the
  // label.
  EXPECT_TRUE(confirmWith(sSelfSigned, ServerIdentity{"B", "localhost", 2121}, nullptr));
  EXPECT_TRUE(anyContains(HostCapture::texts(host::kMsgDetails), "was trusted earlier"));
}

TEST_F(CertificateOnScreenTest, EveryProblemIsShownInWords) {
  CertificateFields evil;
  // Both the common name and the first DNS name are replaced, so neither can match the server
  // asked for.
  evil.commonName = evil.dnsNames[0] = "evil.example";
  CertificateFields expired;
  // The validity ran from 30 days ago to 2 days ago, so the certificate is past its end and not
  // merely too new.
  expired.validFromDays = -30;
  expired.validToDays = -2;
  // The authority is trusted in both calls, so the dialog must come from the name or the date and
  // not from an unknown issuer.
  EXPECT_FALSE(confirmWith(sAuthority->issue("evil", evil), mAddress, keys("alt+d", "certificate-wrong-name.png"), true));
  EXPECT_FALSE(confirmWith(sAuthority->issue("expired", expired), mLocal, keys("alt+d", "certificate-expired.png"), true));
  EXPECT_TRUE(anyContains(HostCapture::texts(host::kMsgDetails), "Problem: expired on "));
}

TEST_F(CertificateOnScreenTest, AChangedCertificateIsAWarningThatDefaultsToDisconnect) {
  EXPECT_TRUE(confirmWith(sSelfSigned, mLocal, keys("alt+t")));
  const IssuedCertificate replaced = TestAuthority::selfSigned(sDirectory, "replaced", CertificateFields{});
  // The same server now presents another certificate than the stored one. Return must refuse here
  // as well.
  EXPECT_FALSE(confirmWith(replaced, mLocal, keys("Return", "certificate-changed.png")));
  EXPECT_TRUE(anyContains(HostCapture::texts(host::kMsgDetails), "has changed since you trusted it"));
  // Accept lets this connection in and leaves the stored one alone.
  EXPECT_TRUE(confirmWith(replaced, mLocal, keys("alt+a")));
  // The fresh store reads only the file. mTrusted may still remember the acceptance just given,
  // which would hide whether the stored certificate had been replaced.
  TrustedCertificates nextLifetime(mTrusted->file());
  EXPECT_EQ(nextLifetime.lookup(mLocal, replaced.sha256).standing, TrustedCertificates::Standing::Changed);
}

TEST_F(CertificateOnScreenTest, ACertificateFromATrustedAuthorityShowsNoDialog) {
  // The null answer makes confirmWith fail if a dialog appears, and the last argument makes the
  // client trust the issuing authority.
  EXPECT_TRUE(confirmWith(sAuthority->issue("good", CertificateFields{}), mLocal, nullptr, true));
  EXPECT_TRUE(anyContains(HostCapture::texts(host::kMsgDetails), "is trusted"));
}

}  // namespace
