// Starts one real FTP server (vsftpd, proftpd or pure-ftpd) on 127.0.0.1 (or
// [::1]) as a child process of the test, with its own configuration in a
// fresh temporary directory. Nothing is registered with the system: the binaries come from
// the unpacked packages that scripts/fetch-ftp-servers.sh leaves in
// ${KESTREL_CACHE:-/var/cache/kestrel}/ftp-servers (`make test` runs it
// before any test); a server that is missing there fails the fixture with
// the command that makes it.
//
// Must run as root (the servers switch to the test user for each session).
// Start and stop a server on the same thread: the server is killed when the
// thread that started it ends (PR_SET_PDEATHSIG), so a crashed test leaves
// none behind.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/port_block.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificate.h"

namespace kestrel::test {

enum class FtpServerKind { Vsftpd, Proftpd, PureFtpd };

enum class FtpSecurity {
  Plain,                 // no TLS at all
  ImplicitTls,           // TLS from the first byte
  ExplicitTlsSecureData, // AUTH TLS/SSL, TLS required on control and data
  ExplicitTlsClearData,  // AUTH TLS, TLS required on control, data may be clear
};

const char* toString(FtpServerKind kind);
const char* toString(FtpSecurity security);

struct RealFtpServerOptions {
  FtpServerKind kind = FtpServerKind::Vsftpd;
  FtpSecurity security = FtpSecurity::Plain;
  // 0 keeps the server's default. pure-ftpd counts in minutes: the value is
  // rounded up to whole minutes there.
  int idleTimeoutSeconds = 0;
  // Lines of the greeting; empty keeps the server's own. Lines are separated
  // by '\n'.
  std::string bannerText;
  // vsftpd and proftpd refuse a protected data connection that does not
  // resume the control connection's TLS session unless this is false.
  // pure-ftpd never asks for it and ignores the option.
  bool requireSessionReuse = true;
  // Listen on [::1] instead of 127.0.0.1 (IPv6 only: nothing answers on
  // 127.0.0.1 at the port then).
  bool ipv6 = false;
  // How many connections at once the server takes from one client address:
  // vsftpd's max_per_ip, proftpd's MaxClientsPerHost, pure-ftpd's -C. 0
  // leaves it unlimited (100 for pure-ftpd).
  int connectionsPerClient = 0;
  // False: the server refuses EPSV and PASV (vsftpd `pasv_enable=NO`,
  // proftpd a <Limit EPSV PASV> that denies them); pure-ftpd has no such
  // switch and keeps serving them.
  bool passive = true;
  // False: vsftpd refuses to set a time with "MDTM time file"
  // (`mdtm_write=NO`); the other servers ignore it.
  bool mdtmWrite = true;
  // vsftpd only: `utf8_filesystem=YES`, so that FEAT lists UTF8 (the names
  // on its disk are then taken as UTF-8).
  bool utf8Names = false;
};

class RealFtpServer {
 public:
  // The login every server accepts. vsftpd authenticates it through PAM as
  // the system user that the fetch script creates; proftpd and pure-ftpd
  // through their own user files mapped to the same uid/gid.
  static const char* const kUser;      // "kestreltest"
  static const char* const kPassword;

  // Which security types a server kind can serve (pure-ftpd: no implicit
  // TLS; its explicit TLS answers AUTH TLS only, not AUTH SSL).
  static bool supports(FtpServerKind kind, FtpSecurity security);

  // Prepares the temp directory, served root and configuration, picks the
  // ports and starts the server; returns once the server process listens on
  // the control port. Throws std::runtime_error (with the log's tail) when
  // the server cannot be started or the combination is not supported.
  explicit RealFtpServer(const RealFtpServerOptions& options);
  // Stops the server (see stop()) and removes the temp directory.
  ~RealFtpServer();

  RealFtpServer(const RealFtpServer&) = delete;
  RealFtpServer& operator=(const RealFtpServer&) = delete;

  const RealFtpServerOptions& options() const { return mOptions; }
  uint16_t port() const { return mPort; }
  uint16_t passivePortLow() const { return mPassiveLow; }
  uint16_t passivePortHigh() const { return mPassiveHigh; }
  const char* user() const { return kUser; }
  const char* password() const { return kPassword; }

  // The directory the user sees as "/". Owned by the test user, so the
  // server can write into it. Files the test writes here as root are readable
  // by the server; use putFile/makeDir for things the server must change.
  const std::string& rootDir() const { return mRootDir; }
  // Writes `content` to rootDir()/relativePath (parent directories created),
  // owned by the test user. Returns the absolute path.
  std::string putFile(const std::string& relativePath, const std::string& content) const;
  // Creates rootDir()/relativePath (and parents), owned by the test user.
  std::string makeDir(const std::string& relativePath) const;

  // Everything the server logs, including its stdout and stderr.
  const std::string& logPath() const { return mLogPath; }
  std::string readLog() const;
  const TestCertificate& certificate() const { return testCertificate(); }

  pid_t pid() const { return mPid; }
  bool running() const { return mPid > 0; }

  // Signal the server's whole process group (the listener and its session
  // processes). SIGSTOP/SIGCONT: a paused server accepts TCP connections in
  // the kernel but answers nothing.
  void pause();
  void resume();
  // SIGTERM, then SIGKILL after a grace period; reaps the server and every
  // session process of its group (the test process makes itself a child
  // subreaper at the first start so that orphaned sessions come back to it).
  // Safe to call more than once.
  void stop();
  // SIGKILL at once and reap.
  void kill();
  // stop(), then the same server again on the same ports with the same
  // configuration; it reads its certificate files afresh. Returns once it
  // listens; throws std::runtime_error as the constructor does.
  void restart();

 private:
  void prepareFiles();
  void writeVsftpdConfig();
  void writeProftpdConfig();
  void preparePureFtpd();
  void launch();
  void waitUntilListening();
  void signalGroup(int signal) const;
  // Kills every process below the server, also those that left its group.
  void killSessions();
  void reap(int graceMilliseconds);

  RealFtpServerOptions mOptions;
  std::unique_ptr<TempDir> mTemp;
  std::string mTempDir;
  std::string mRootDir;
  std::string mLogPath;
  std::string mConfigPath;
  std::string mBannerPath;
  std::vector<std::string> mArgv;
  uint16_t mPort = 0;
  uint16_t mPassiveLow = 0;
  uint16_t mPassiveHigh = 0;
  std::unique_ptr<PortBlock> mPorts;
  pid_t mPid = -1;
  std::vector<pid_t> mKilledSessions;  // reaped at the end of reap()
};

}  // namespace kestrel::test
