// The Windows command-line host (build-win/kestrel.exe) loads the Windows
// plugin (kestrel.wfx64) under Wine and works on vsftpd on 127.0.0.1, in the
// clear and with "AUTH TLS SECURE", as a user of the Windows build would.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/plugin/temp_dir.h"
#include "tests/support/real_ftp_server.h"
#include "tests/windows/wine_host.h"

namespace kestrel::test {
namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string withoutCarriageReturns(std::string text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

// Every byte value, CR LF and lone LF included, so any text-mode conversion
// on either side shows; large enough for many blocks and progress reports.
std::string binaryPayload(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  unsigned state = seed;
  for (size_t i = 0; i < size; ++i) {
    state = state * 1103515245u + 12345u;
    bytes[i] = static_cast<char>(i % 3 == 0 ? (state >> 16) & 0xFF : i % 256);
  }
  bytes.replace(100, 4, "\r\n\n\r");
  return bytes;
}

std::string connectionsFile(const RealFtpServer& server, const char* session, const char* type) {
  return std::string("<?xml version=\"1.0\" ?>\n<connections>\n    <connection session=\"") + session +
         "\" host=\"127.0.0.1\" port=\"" + std::to_string(server.port()) + "\" username=\"" + server.user() +
         "\" password=\"" + server.password() + "\" type=\"" + type + "\" global=\"false\" />\n</connections>\n";
}

class WindowsHostEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override { requireWindowsFile("kestrel.exe"), requireWindowsFile("kestrel.wfx64"); }

  // One host process runs the whole script, so the session is reused.
  WineRun host(const std::string& script) {
    WineOptions options;
    options.workDir = dir.path();
    options.environment = {"USERPROFILE=" + windowsPath(dir.file("profile"))};
    options.input = script;
    WineRun run = runUnderWine("kestrel.exe", {}, options);
    // A Windows console program ends its lines with CR LF.
    run.out = withoutCarriageReturns(run.out);
    run.err = withoutCarriageReturns(run.err);
    return run;
  }

  // A local path as one script word: quoted, with the script's escape
  // character (the backslash) doubled.
  std::string local(const std::string& name) const {
    std::string word = "\"";
    for (char c : windowsPath(dir.file(name))) word += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return word + "\"";
  }

  TempDir dir;
};

struct Case {
  FtpSecurity security;
  const char* type;
};

class EveryType : public WindowsHostEndToEnd, public ::testing::WithParamInterface<Case> {};

TEST_P(EveryType, ListsTransfersBothWaysAndChangesTheTree) {
  RealFtpServerOptions options;
  options.security = GetParam().security;
  RealFtpServer server(options);
  const std::string download = binaryPayload(700 * 1024 + 17, 7);
  const std::string upload = binaryPayload(300 * 1024 + 5, 11);
  server.putFile("pub/data.bin", download);
  server.putFile("pub/old name.txt", "rename me\r\n");
  server.putFile("pub/doomed.txt", "delete me");

  dir.write("profile/kestrel_connections.xml", connectionsFile(server, "S", GetParam().type));
  dir.write("up.bin", upload);

  const bool tls = GetParam().security != FtpSecurity::Plain;
  // A TLS session asks once, at connect, whether to trust the certificate.
  std::string script = "ls /\nls /S/pub\n";
  if (tls) script += "y\n";
  script += "get /S/pub/data.bin " + local("down.bin") + "\n";
  script += "put " + local("up.bin") + " /S/pub/up.bin\n";
  script += "mkdir /S/pub/new\n";
  // Into the folder just made: its listing (the host looks for the
  // target first) is empty.
  script += "mv \"/S/pub/old name.txt\" /S/pub/new/renamed.txt\n";
  script += "rm /S/pub/doomed.txt\n";
  script += "ls /S/pub\n";
  WineRun r = host(script);
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;

  // The root, then the folder before and after the changes.
  EXPECT_NE(r.out.find(" S\n"), std::string::npos) << r.out;
  const size_t second = r.out.find("data.bin", r.out.find("doomed.txt") + 1);
  ASSERT_NE(r.out.find("doomed.txt"), std::string::npos) << r.out;
  ASSERT_NE(second, std::string::npos) << r.out;
  const std::string after = r.out.substr(second);
  EXPECT_EQ(after.find("doomed.txt"), std::string::npos) << r.out;
  EXPECT_NE(after.find("up.bin"), std::string::npos) << r.out;
  EXPECT_NE(after.find("new"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(std::to_string(download.size())), std::string::npos) << "the listing shows the size\n" << r.out;

  EXPECT_TRUE(slurp(dir.file("down.bin")) == download) << "download differs";
  EXPECT_TRUE(slurp(server.rootDir() + "/pub/up.bin") == upload) << "upload differs";
  EXPECT_TRUE(std::filesystem::is_directory(server.rootDir() + "/pub/new"));
  EXPECT_EQ(slurp(server.rootDir() + "/pub/new/renamed.txt"), "rename me\r\n");
  EXPECT_FALSE(std::filesystem::exists(server.rootDir() + "/pub/old name.txt"));
  EXPECT_FALSE(std::filesystem::exists(server.rootDir() + "/pub/doomed.txt"));

  if (tls) {
    EXPECT_NE(r.err.find("<<<<CERT INFO>>>>"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("[y/N]"), std::string::npos) << "the certificate prompt\n" << r.err;
    EXPECT_NE(r.err.find("PROT now Private"), std::string::npos) << r.err;
  }
  // Backslashes are the separator the host and the plugin speak.
  EXPECT_NE(r.err.find("[connect] CONNECT \\\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("PASS " + std::string(server.password())), std::string::npos) << "password in the log";
}

INSTANTIATE_TEST_SUITE_P(Vsftpd, EveryType,
                         ::testing::Values(Case{FtpSecurity::Plain, "NONE"},
                                           Case{FtpSecurity::ExplicitTlsSecureData, "AUTH TLS SECURE"}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return info.param.security == FtpSecurity::Plain ? "Plain" : "AuthTlsSecure";
                         });

TEST_F(WindowsHostEndToEnd, RejectedCertificateTransfersNothing) {
  RealFtpServerOptions options;
  options.security = FtpSecurity::ExplicitTlsSecureData;
  RealFtpServer server(options);
  server.putFile("secret.txt", "not for an untrusted peer");
  dir.write("profile/kestrel_connections.xml", connectionsFile(server, "S", "AUTH TLS SECURE"));

  WineRun r = host("get /S/secret.txt " + local("got.txt") + "\nn\n");
  EXPECT_NE(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("[y/N]"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir.file("got.txt")));
  EXPECT_EQ(r.err.find("PASS "), std::string::npos) << "logged in although the certificate was refused\n" << r.err;
}

// kestrel.exe speaks the wide exports, its script and arguments in UTF-8
// and UTF-16: any name the server has (pure-ftpd keeps UTF-8 on disk) is
// listed, downloaded as itself and uploaded from a local file of that name,
// also where the host's code page (1252, Wine's default) has no character.
TEST_F(WindowsHostEndToEnd, AnyNameIsListedAndCopiedBothWaysAsItself) {
  RealFtpServerOptions options;
  options.kind = FtpServerKind::PureFtpd;
  RealFtpServer server(options);
  const std::string cafe = "caf\xC3\xA9.txt", journal = "\xD0\x96urnal.txt";
  server.putFile(cafe, "coffee");
  server.putFile(journal, "journal");
  server.makeDir("up");
  dir.write("profile/kestrel_connections.xml", connectionsFile(server, "S", "NONE"));
  dir.write("mine/" + cafe, "my coffee");

  WineRun r = host("ls /S\nget \"/S/" + cafe + "\" " + local(cafe) + "\nput " + local("mine/" + cafe) + " \"/S/up/" +
                   cafe + "\"\n");
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  // Not a terminal: the names in UTF-8.
  EXPECT_NE(r.out.find(" " + cafe + "\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" " + journal + "\n"), std::string::npos) << r.out;
  EXPECT_EQ(slurp(dir.file(cafe)), "coffee") << r.err;
  EXPECT_EQ(slurp(server.rootDir() + "/up/" + cafe), "my coffee") << r.err;

  // A command on the command line, read in UTF-16.
  WineOptions direct;
  direct.workDir = dir.path();
  direct.environment = {"USERPROFILE=" + windowsPath(dir.file("profile"))};
  WineRun argument = runUnderWine("kestrel.exe", {"get", "/S/" + journal, windowsPath(dir.file(journal))}, direct);
  EXPECT_EQ(argument.exitCode, 0) << argument.err;
  EXPECT_EQ(slurp(dir.file(journal)), "journal") << argument.err;
}

// A script line that is not UTF-8 (here "café" in code page 1252) names
// nothing: it is refused before the plugin sees it.
TEST_F(WindowsHostEndToEnd, AScriptLineThatIsNotUtf8IsRefused) {
  RealFtpServerOptions options;
  options.kind = FtpServerKind::PureFtpd;
  RealFtpServer server(options);
  server.putFile("caf\xC3\xA9.txt", "coffee");
  dir.write("profile/kestrel_connections.xml", connectionsFile(server, "S", "NONE"));

  WineRun r = host("get \"/S/caf\xE9.txt\" " + local("cafe.txt") + "\n");
  EXPECT_NE(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("is not UTF-8 text"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("RETR"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir.file("cafe.txt")));
}

}  // namespace
}  // namespace kestrel::test
