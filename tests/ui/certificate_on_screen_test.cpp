// The certificate dialog in the helper, opened by confirmServerCertificate
// for a real TLS session with a self-signed certificate.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>

#include "tests/ui/host_capture.h"
#include "tests/ui/tls_handshake.h"
#include "tests/ui/virtual_screen.h"
#include "ui/confirmServerCertificate.h"
#include "tests/support/temp_dir.h"

namespace {

using kestrel::test::HostCapture;
using kestrel::test::VirtualScreen;

constexpr const char kTitle[] = "^Server certificate details$";

class CertificateOnScreenTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    VirtualScreen::get();
    sTemp = std::make_unique<kestrel::test::TempDir>("kestrel-cert-screen");
    sDirectory = sTemp->path();
    sCertificate = kestrel::test::makeSelfSigned(sDirectory, "/CN=localhost/O=Kestrel Test Server/C=DE");
  }
  static void TearDownTestSuite() { sTemp.reset(); }

  void SetUp() override {
    HostCapture::install();
    HostCapture::answerYes() = true;  // a fallback to the host would say yes: it must not happen
    setenv("KESTREL_DIALOG", KESTREL_BINARY_DIR "/kestrel-dialog", 1);
  }
  void TearDown() override { VirtualScreen::get().killWindows(kTitle); }

  // Asks about the certificate and answers with `answer` once the dialog is up.
  bool confirmWith(const std::function<void(const std::string& window)>& answer) {
    kestrel::test::TlsHandshake tls(sCertificate, "", "localhost");
    EXPECT_TRUE(tls.completed());
    auto asked = std::async(std::launch::async, [&] { return confirmServerCertificate(tls.client()); });
    VirtualScreen& screen = VirtualScreen::get();
    std::string window = screen.waitForWindow(kTitle);
    EXPECT_FALSE(window.empty()) << "the certificate dialog did not appear";
    if (!window.empty()) {
      EXPECT_TRUE(screen.activate(window)) << "the certificate dialog never had the focus";
      answer(window);
    }
    if (asked.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << "the certificate dialog did not close";
      screen.killWindows(kTitle);
    }
    screen.waitUntilGone(kTitle);
    bool accepted = asked.get();
    EXPECT_TRUE(HostCapture::requests().empty());
    return accepted;
  }

  static std::unique_ptr<kestrel::test::TempDir> sTemp;
  static std::string sDirectory;
  static kestrel::test::MadeCertificate sCertificate;
};
std::unique_ptr<kestrel::test::TempDir> CertificateOnScreenTest::sTemp;
std::string CertificateOnScreenTest::sDirectory;
kestrel::test::MadeCertificate CertificateOnScreenTest::sCertificate;

TEST_F(CertificateOnScreenTest, AcceptGoesOn) {
  VirtualScreen& screen = VirtualScreen::get();
  EXPECT_TRUE(confirmWith([&](const std::string& window) {
    kestrel::test::WindowGeometry g = screen.geometry(window);
    EXPECT_NEAR(g.x + g.width / 2, 640, 40);
    EXPECT_NEAR(g.y + g.height / 2, 400, 60);
    std::filesystem::create_directories(KESTREL_BINARY_DIR "/tests/ui/screenshots");
    screen.screenshot(KESTREL_BINARY_DIR "/tests/ui/screenshots/certificate-dialog.png");
    screen.key("alt+a");
  }));
}

TEST_F(CertificateOnScreenTest, EnterAccepts) {
  EXPECT_TRUE(confirmWith([](const std::string&) { VirtualScreen::get().key("Return"); }));
}

TEST_F(CertificateOnScreenTest, DisconnectRefuses) {
  EXPECT_FALSE(confirmWith([](const std::string&) { VirtualScreen::get().key("alt+d"); }));
}

TEST_F(CertificateOnScreenTest, CloseBoxRefuses) {
  EXPECT_FALSE(confirmWith([](const std::string& window) { VirtualScreen::get().closeBox(window); }));
}

TEST_F(CertificateOnScreenTest, EscapeRefuses) {
  EXPECT_FALSE(confirmWith([](const std::string&) { VirtualScreen::get().key("Escape"); }));
}

}  // namespace
