/*
 * Gives each parameterised test a real FTP server, a throwaway profile and a freshly loaded
 * plugin, and maps connection types to the server security they need. SetUp starts the server
 * first, because the saved connections carry its port and credentials, and starts the plugin last,
 * once profile and environment are in place. A and B reach the same server, Down a port that
 * refuses, and Ask is saved without a password. TearDown disconnects and unloads the plugin while
 * the server still runs.
 */
#include "tests/e2e/plugin_with_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include "connections/CConnectionMetadata.h"
#include "connections/CConnectionMetadataList.h"

namespace kestrel::e2e {

namespace fs = std::filesystem;
using test::FtpSecurity;
using test::FtpServerKind;
using test::RealFtpServer;

test::FtpSecurity securityFor(ConnectionType type) {
  // AUTH_SSL and AUTH_TLS_SECURE share one server setup, while NONE and PLAIN fall to the default.
  switch (type) {
    case SSL: return FtpSecurity::ImplicitTls;
    case AUTH_SSL:
    case AUTH_TLS_SECURE: return FtpSecurity::ExplicitTlsSecureData;
    case AUTH_TLS: return FtpSecurity::ExplicitTlsClearData;
    default: return FtpSecurity::Plain;
  }
}

std::vector<ServerCase> everySupportedCase() {
  std::vector<ServerCase> cases;
  for (FtpServerKind kind : {FtpServerKind::Vsftpd, FtpServerKind::Proftpd, FtpServerKind::PureFtpd})
    for (ConnectionType type : {NONE, PLAIN, SSL, AUTH_SSL, AUTH_TLS, AUTH_TLS_SECURE}) {
      // The fixture's explicit TLS for pure-ftpd answers AUTH TLS only.
      if (kind == FtpServerKind::PureFtpd && type == AUTH_SSL) continue;
      if (RealFtpServer::supports(kind, securityFor(type))) cases.push_back({kind, type});
    }
  return cases;
}

const char* typeName(ConnectionType type) {
  static const char* const kNames[] = {"NONE", "PLAIN", "SSL", "AUTH_SSL", "AUTH_TLS", "AUTH_TLS_SECURE"};
  // Indexed by the enum's value without a range check, so the names must follow the order of
  // ConnectionType.
  return kNames[type];
}

bool usesTls(ConnectionType type) { return type != NONE && type != PLAIN; }

std::string caseName(const ::testing::TestParamInfo<ServerCase>& info) {
  std::string name = std::string(test::toString(info.param.kind)) + "_" + typeName(info.param.type);
  // GoogleTest accepts only letters, digits and underscores in a parameter name, so a dash from
  // the server kind has to go.
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

bool exists(const std::string& path) {
  struct stat info;
  // lstat does not follow links, so a dangling symlink still counts as existing.
  return ::lstat(path.c_str(), &info) == 0;
}

std::string PluginWithServer::onA(const std::string& relative) { return on("A", relative); }

std::string PluginWithServer::on(const std::string& connection, const std::string& relative) {
  std::vector<std::string> parts{connection};
  // "sub/x.txt" becomes two parts. A trailing slash yields an empty last part, dropped here, so a
  // test that wants the separator appends it to the result.
  for (const fs::path& part : fs::path(relative))
    if (!part.empty()) parts.push_back(part.string());
  return hostPath(parts);
}

void PluginWithServer::SetUp() {
  // Without a display the certificate question comes to the host as a
  // yes/no request, and the editor says it cannot open.
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");

  test::RealFtpServerOptions options;
  options.kind = GetParam().kind;
  options.security = securityFor(GetParam().type);
  // Runs before the server is constructed, so a derived fixture can still change any option, kind
  // and security included.
  adjustServer(options);
  mServer = std::make_unique<RealFtpServer>(options);

  // A refused connect, not a silent one: bound but never listening.
  mClosedPortSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(mClosedPortSocket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The port was left at 0, so the kernel picked a free one at bind; this reads it back. The
  // socket stays open until TearDown, which keeps others from taking the port.
  ASSERT_EQ(::getsockname(mClosedPortSocket, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const uint16_t closedPort = ntohs(address.sin_port);

  mProfileTemp = std::make_unique<test::TempDir>("kestrel-e2e-profile");
  mLocalTemp = std::make_unique<test::TempDir>("kestrel-e2e-local");
  mProfileDir = mProfileTemp->path();
  mLocalDir = mLocalTemp->path();
  fs::create_directories(mProfileDir + "/user");
  fs::create_directories(mProfileDir + "/global");

  // Written by the connections writer itself, so the password is stored
  // protected as in any profile of a user.
  CConnectionMetadataList list;
  auto add = [&](const char* name, uint16_t port, const char* password) {
    auto* record = new CConnectionMetadata();
    record->setSession(name);
    record->setHost("127.0.0.1");
    record->setPort(port);
    record->setUsername(mServer->user());
    record->setPassword(password);
    record->setType(GetParam().type);
    list.addConnection(record);
  };
  add("A", mServer->port(), mServer->password());
  add("B", mServer->port(), mServer->password());
  add("Down", closedPort, mServer->password());
  add("Ask", mServer->port(), "");
  ASSERT_TRUE(saveConnections(list.getConnections(), mProfileDir + "/global/kestrel_connections.xml",
                              mProfileDir + "/user/kestrel_connections.xml"));
  ::setenv("TOTALCMD", (mProfileDir + "/global").c_str(), 1);
  ::setenv("USERPROFILE", (mProfileDir + "/user").c_str(), 1);

  // The record outlives each test in the process, so what an earlier one logged must go before
  // this plugin starts.
  record().clear();
  record().setAnswers(true, mServer->password());
  mPlugin = std::make_unique<LoadedPlugin>(KESTREL_BINARY_DIR "/kestrel.wfx");
  ASSERT_TRUE(mPlugin->loaded()) << mPlugin->error();
  mPlugin->start();
}

void PluginWithServer::TearDown() {
  // TearDown also runs after a failed assertion in SetUp, so the server, plugin and socket may not
  // exist yet.
  if (HasFailure() && mServer) {
    std::cerr << "host log:\n" << record().dump() << "server log (tail):\n";
    const std::string log = mServer->readLog();
    // Only the last 12000 bytes: a log of 15000 prints from offset 3000, a shorter one whole.
    std::cerr << log.substr(log.size() > 12000 ? log.size() - 12000 : 0) << "\n";
  }
  // The user's Disconnect, then the unload. Unloading with a session open
  // abandons it on purpose (nothing may reach the server then), which the
  // leak checker of the sanitizer build would report as a leak.
  if (mPlugin && mPlugin->loaded()) mPlugin->disconnect(hostPath({}));
  mPlugin.reset();
  mServer.reset();
  if (mClosedPortSocket >= 0) ::close(mClosedPortSocket);
  mProfileTemp.reset();
  mLocalTemp.reset();
}

}  // namespace kestrel::e2e
