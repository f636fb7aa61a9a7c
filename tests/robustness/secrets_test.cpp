// A full session through the exports, then a search for the password in
// everything that session left behind: every line the plugin wrote to the
// host's log, every question it put to the host, every file under the
// profile (connections file, key files, downloads, the plugin's temp
// directory) and the server's logs. The stored password, a password typed
// at the prompt and a wrong password must appear nowhere in clear.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/robustness/test_host.h"
#include "tests/robustness/test_profile.h"
#include "tests/support/real_ftp_server.h"

namespace kestrel::robust {
namespace {

namespace fs = std::filesystem;
using test::FtpSecurity;
using test::FtpServerKind;

const char kWrongPassword[] = "Wrong-Secret-Pw-77";

struct Leak {
  std::string where;
  std::string secret;
};

void search(const std::string& text, const std::string& where, const std::vector<std::string>& secrets,
            std::vector<Leak>& leaks) {
  for (const std::string& secret : secrets)
    if (text.find(secret) != std::string::npos) leaks.push_back({where, secret});
}

struct SessionCase {
  FtpServerKind kind;
  ConnectionType type;
};

class Secrets : public ::testing::TestWithParam<SessionCase> {};

TEST_P(Secrets, NoPasswordIsLeftInClearAnywhere) {
  test::RealFtpServerOptions options;
  options.kind = GetParam().kind;
  options.security = GetParam().type == NONE ? FtpSecurity::Plain : FtpSecurity::ExplicitTlsSecureData;
  test::RealFtpServer server(options);
  server.putFile("dir/report.txt", "quarterly figures");
  const std::string password = server.password();

  TestProfile profile({{"A", server.port(), GetParam().type, server.user(), password},
                       {"Ask", server.port(), GetParam().type, server.user(), ""},
                       {"Wrong", server.port(), GetParam().type, server.user(), kWrongPassword}});
  ::setenv("TMPDIR", (profile.root() + "/tmp").c_str(), 1);
  writeFile(profile.local("notes.txt"), "my notes");

  {
    TestHost host(KESTREL_BINARY_DIR "/kestrel.wfx");
    ASSERT_TRUE(host.loaded()) << host.error();
    host.start();
    host.setAnswers(true, password);

    EXPECT_TRUE(host.list("/").ok);
    EXPECT_TRUE(host.list("/A/dir").ok) << host.dump();
    EXPECT_EQ(host.get("/A/dir/report.txt", profile.local("report.txt")), host::kFileOk);
    EXPECT_EQ(host.put(profile.local("notes.txt"), "/A/dir/notes.txt"), host::kFileOk);
    EXPECT_TRUE(host.mkdir("/A/dir/new"));
    EXPECT_TRUE(host.remove("/A/dir/notes.txt"));
    // Refused, then asked again: the password typed at that prompt logs in.
    EXPECT_TRUE(host.list("/Wrong/dir").ok) << host.dump();
    EXPECT_TRUE(host.list("/Ask/dir").ok) << host.dump();  // password typed at the prompt
    host.disconnect("/Ask");

    bool prompted = false;
    for (const HostRequest& r : host.requests()) prompted |= r.type == host::kRequestPassword;
    EXPECT_TRUE(prompted);
    EXPECT_TRUE(host.logged("PASS *******"));

    const std::vector<std::string> secrets{password, kWrongPassword};
    std::vector<Leak> leaks;
    for (const HostLine& line : host.lines()) search(line.text, "host log", secrets, leaks);
    for (const HostRequest& r : host.requests()) search(r.title + "\n" + r.text, "host request", secrets, leaks);

    int filesRead = 0;
    bool sawConnections = false, sawDownload = false;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(profile.root())) {
      if (!entry.is_regular_file()) continue;
      ++filesRead;
      sawConnections |= entry.path().filename() == "kestrel_connections.xml";
      sawDownload |= entry.path().filename() == "report.txt";
      search(readFile(entry.path().string()), entry.path().string(), secrets, leaks);
    }
    EXPECT_TRUE(sawConnections && sawDownload) << filesRead << " files read";

    int logsRead = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(server.logPath()).parent_path())) {
      if (entry.path().extension() != ".log") continue;
      ++logsRead;
      search(readFile(entry.path().string()), "server " + entry.path().filename().string(), secrets, leaks);
    }
    EXPECT_GE(logsRead, 1);
    // vsftpd and proftpd log the commands they get; pure-ftpd logs to the
    // system log only, so its log here holds little.
    if (GetParam().kind != FtpServerKind::PureFtpd) {
      EXPECT_NE(server.readLog().find(server.user()), std::string::npos) << "the server log shows no login at all";
    }

    for (const Leak& leak : leaks) ADD_FAILURE() << "password \"" << leak.secret << "\" in clear in " << leak.where;
  }
  ::unsetenv("TMPDIR");
}

INSTANTIATE_TEST_SUITE_P(Servers, Secrets,
                         ::testing::Values(SessionCase{FtpServerKind::Vsftpd, NONE},
                                           SessionCase{FtpServerKind::Proftpd, AUTH_TLS_SECURE},
                                           SessionCase{FtpServerKind::PureFtpd, AUTH_TLS_SECURE}),
                         [](const ::testing::TestParamInfo<SessionCase>& info) {
                           std::string name = test::toString(info.param.kind);
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name + (info.param.type == NONE ? "_plain" : "_tls");
                         });

}  // namespace
}  // namespace kestrel::robust
