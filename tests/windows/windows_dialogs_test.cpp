// The Windows plugin's dialogs on screen: a Windows host window under Wine
// on a virtual X display, the connections editor opened from it and left
// with Save, then the certificate dialog of a TLS connection accepted
// (tests/windows/win/windows_dialogs_driver.cpp does the Windows side).
// The screenshots are kept in <build>/tests/windows/screens/.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/plugin/temp_dir.h"
#include "tests/support/real_ftp_server.h"
#include "tests/support/shell_command.h"
#include "tests/windows/wine_host.h"

namespace kestrel::test {
namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// An X server of its own; no window manager (Wine's virtual desktop draws
// the frames and captions).
class Xvfb {
 public:
  Xvfb() {
    for (int number = 140 + getpid() % 40; number < 200 && mPid < 0; ++number) {
      if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number))) continue;
      pid_t child = fork();
      if (child == 0) {
        const std::string display = ":" + std::to_string(number);
        execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", "1280x960x24", "-nolisten", "tcp", (char*)nullptr);
        _exit(127);
      }
      for (int i = 0; i < 100; ++i) {
        if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number))) {
          mPid = child;
          mDisplay = ":" + std::to_string(number);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (mPid < 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
      }
    }
    if (mPid < 0) throw std::runtime_error("cannot start Xvfb (install it with make windows)");
  }
  ~Xvfb() {
    kill(mPid, SIGTERM);
    waitpid(mPid, nullptr, 0);
  }
  const std::string& display() const { return mDisplay; }

 private:
  pid_t mPid = -1;
  std::string mDisplay;
};

// Two connections to two servers: an accepted certificate holds for its
// server (host, port and certificate), so the second dialog needs a server
// of its own.
std::string connectionLine(const std::string& name, const RealFtpServer& server) {
  return "    <connection session=\"" + name + "\" host=\"127.0.0.1\" port=\"" + std::to_string(server.port()) +
         "\" username=\"" + server.user() + "\" password=\"" + server.password() +
         "\" type=\"AUTH TLS SECURE\" global=\"false\" />\n";
}

TEST(WindowsDialogs, EditorAndCertificateDialogSitOnTheHostWindow) {
  requireWindowsFile("windows_dialogs_driver.exe");
  requireWindowsFile("kestrel.wfx64");
  RealFtpServerOptions options;
  options.security = FtpSecurity::ExplicitTlsSecureData;
  RealFtpServer server(options);
  server.putFile("hello.txt", "hello");
  RealFtpServer other(options);
  other.putFile("hello.txt", "hello");

  TempDir dir;
  dir.write("profile/kestrel_connections.xml",
            "<?xml version=\"1.0\" ?>\n<connections>\n" + connectionLine("T", server) + connectionLine("U", other) +
                "</connections>\n");
  std::filesystem::create_directories(dir.file("tc"));
  std::filesystem::create_directories(dir.file("out"));

  Xvfb screen;
  WineOptions wine;
  wine.workDir = dir.path();
  wine.display = screen.display();
  wine.virtualDesktop = "1024x768";
  wine.prefix = "wine-prefix-screen";
  wine.timeoutSeconds = 150;
  wine.environment = {"USERPROFILE=" + windowsPath(dir.file("profile")), "TOTALCMD=" + windowsPath(dir.file("tc"))};
  WineRun run = runUnderWine("windows_dialogs_driver.exe", {windowsPath(dir.file("out"))}, wine);

  const std::string results = slurp(dir.file("out/result.txt"));
  ASSERT_NE(results.find("done\n"), std::string::npos)
      << "the driver did not finish (exit " << run.exitCode << ")\n" << results << run.out << run.err;
  EXPECT_EQ(results.find("FAIL"), std::string::npos) << results;
  for (const char* expected : {"ok Connections owned by the host window", "ok Connections disables the host window",
                               "ok Server certificate details owned by the host window",
                               "ok Server certificate details disables the host window", "ok listing after Accept",
                               "ok host window enabled after the certificate",
                               "ok Server certificate details (before the editor) has no owner",
                               "ok Server certificate details (before the editor) leaves the host window enabled",
                               "ok listing after Accept (before the editor)"})
    EXPECT_NE(results.find(expected), std::string::npos) << expected << "\n" << results;

  // Save rewrote the user file, whose password was in clear, protected by
  // the system; the global file had nothing to hold and was not written.
  const std::string user = slurp(dir.file("profile/kestrel_connections.xml"));
  EXPECT_NE(user.find("password=\"{kestrel}dpapi:u:"), std::string::npos) << user;
  EXPECT_EQ(user.find(server.password()), std::string::npos) << user;
  EXPECT_FALSE(std::filesystem::exists(dir.file("tc/kestrel_connections.xml")));

  const std::string screens = std::string(KESTREL_BINARY_DIR) + "/tests/windows/screens";
  std::filesystem::create_directories(screens);
  for (const char* name : {"editor", "certificate"}) {
    const std::string bmp = dir.file(std::string("out/") + name + ".bmp");
    ASSERT_TRUE(std::filesystem::exists(bmp)) << name;
    ShellResult converted =
        runShell("convert " + shellQuote(bmp) + " " + shellQuote(screens + "/windows-" + name + ".png") + " && echo ok");
    EXPECT_EQ(converted.output, "ok\n") << name;
    // A frame of one colour would mean nothing was drawn.
    ShellResult colours = runShell("convert " + shellQuote(bmp) + " -unique-colors -format '%w' info:");
    EXPECT_GT(std::atoi(colours.output.c_str()), 20) << name << " looks blank";
  }
}

}  // namespace
}  // namespace kestrel::test
