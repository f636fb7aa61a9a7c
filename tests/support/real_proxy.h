// Starts one real proxy as a child process of the test: microsocks (SOCKS5,
// with a login when one is given), Dante's danted (SOCKS4 without the 4A
// names: it connects to 0.0.0.x instead of resolving), tinyproxy (HTTP CONNECT, with Basic
// authentication when a login is given) or proftpd with mod_proxy (an FTP
// proxy that takes "USER user@host:port", with TLS of its own to the client
// when asked for). It listens on 127.0.0.2 and makes
// its outgoing connections from 127.0.0.3, so a server that sees a peer of
// 127.0.0.3 was reached through it, and one of 127.0.0.1 was not.
//
// The programs come from the unpacked packages that scripts/fetch-proxies.sh
// leaves in ${KESTREL_CACHE:-/var/cache/kestrel}/proxies; a missing one
// fails the fixture with that command. Start and stop a proxy on the same
// thread (it is killed when the thread that started it ends).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/port_block.h"
#include "tests/support/temp_dir.h"

namespace kestrel::test {

enum class ProxyProgram { Microsocks, Tinyproxy, FtpProxy, Dante };

struct RealProxyOptions {
  ProxyProgram program = ProxyProgram::Microsocks;
  std::string username;  // empty: no login asked for
  std::string password;
  // tinyproxy: the ports CONNECT may reach (each of them; none: any port).
  std::vector<uint16_t> connectPorts;
  // The FTP proxy: AUTH TLS required of the client, with otherTestCertificate()
  // (not the servers' certificate). It speaks to the server in the clear:
  // mod_proxy 0.9's TLS to the server cut the tail off one upload in six
  // when tests ran side by side (vsftpd: "426 Failure reading network
  // stream"), never with that leg in the clear.
  bool tls = false;
};

class RealProxy {
 public:
  static const char* const kListenAddress;    // "127.0.0.2"
  static const char* const kOutgoingAddress;  // "127.0.0.3"

  // Writes the configuration, starts the proxy and returns once it listens.
  // Throws std::runtime_error (with the log's tail) when it cannot start.
  explicit RealProxy(const RealProxyOptions& options);
  ~RealProxy();
  RealProxy(const RealProxy&) = delete;
  RealProxy& operator=(const RealProxy&) = delete;

  uint16_t port() const { return mPort; }
  // A port of this proxy's block on which nothing listens.
  uint16_t unusedPort() const { return static_cast<uint16_t>(mPort + 1); }
  std::string readLog() const;

 private:
  void writeFtpProxyConfig(const std::string& binary);
  void writeDanteConfig(const std::string& binary);
  void launch();
  void waitUntilListening();
  void stop();

  RealProxyOptions mOptions;
  std::unique_ptr<TempDir> mTemp;
  std::unique_ptr<PortBlock> mPorts;
  uint16_t mPort = 0;
  std::string mLogPath;
  std::vector<std::string> mArgv;
  pid_t mPid = -1;
};

}  // namespace kestrel::test
