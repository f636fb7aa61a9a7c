// The plugin loaded by the test host against one real FTP server, with a
// throw-away profile whose connections file names that server.
//
// Connections in the profile, in this order:
//   "A", "B"  the server, with the case's security type (two names, so a
//             change of connection can be seen);
//   "Down"    a port on 127.0.0.1 where nothing listens;
//   "Ask"     the server without a stored password (the plugin must ask).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "connections/ConnectionType.h"
#include "tests/e2e/loaded_plugin.h"
#include "tests/support/file_contents.h"
#include "tests/support/real_ftp_server.h"
#include "tests/support/temp_dir.h"

namespace kestrel::e2e {

struct ServerCase {
  test::FtpServerKind kind;
  ConnectionType type;
};

// The fixture's security type a connection type needs.
test::FtpSecurity securityFor(ConnectionType type);
// Every connection type the server kind can serve.
std::vector<ServerCase> everySupportedCase();
// "vsftpd_AUTH_TLS_SECURE", for test names.
std::string caseName(const ::testing::TestParamInfo<ServerCase>& info);
const char* typeName(ConnectionType type);
bool usesTls(ConnectionType type);

using test::readFile;
using test::writeFile;
inline std::string patterned(size_t size) { return test::patterned(size, 7); }
bool exists(const std::string& path);

class PluginWithServer : public ::testing::TestWithParam<ServerCase> {
 protected:
  void SetUp() override;
  // Lets a fixture change the server's options before it starts.
  virtual void adjustServer(test::RealFtpServerOptions&) {}
  void TearDown() override;

  // The served file or folder on the server's disk.
  std::string served(const std::string& relative) const { return mServer->rootDir() + "/" + relative; }
  // A path in the test's own local folder.
  std::string local(const std::string& name) const { return mLocalDir + "/" + name; }
  // "/A/relative..." in the host's form.
  static std::string onA(const std::string& relative = "");
  static std::string on(const std::string& connection, const std::string& relative = "");

  HostRecord& record() { return HostRecord::instance(); }

  std::unique_ptr<test::RealFtpServer> mServer;
  std::unique_ptr<LoadedPlugin> mPlugin;
  std::unique_ptr<test::TempDir> mProfileTemp;
  std::unique_ptr<test::TempDir> mLocalTemp;
  std::string mProfileDir;
  std::string mLocalDir;

 private:
  int mClosedPortSocket = -1;  // bound, never listening: connects are refused
};

}  // namespace kestrel::e2e
