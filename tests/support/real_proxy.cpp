/*
 * Runs a real proxy program as a child process of a test and takes it down again. The constructor
 * checks that the program is unpacked, takes a temporary directory and a block of ports, turns the
 * options into mArgv (with a configuration file for the programs that need one), then forks and
 * polls until the proxy listens. Everything the child prints lands in the file at mLogPath, and
 * start errors quote its end. The child leads its own process group, so stop() can signal it
 * together with its children; mPid is above zero only while there is a process to stop.
 */
#include "tests/support/real_proxy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/listening_socket.h"
#include "tests/support/test_certificate.h"

namespace kestrel::test {

const char* const RealProxy::kListenAddress = "127.0.0.2";
const char* const RealProxy::kOutgoingAddress = "127.0.0.3";

namespace {

using Clock = std::chrono::steady_clock;

std::string cacheDir() {
  // An empty variable counts as unset, as with the shell's :- form, so it never yields the path
  // "/proxies".
  const char* cache = getenv("KESTREL_CACHE");
  return std::string(cache && *cache ? cache : "/var/cache/kestrel") + "/proxies";
}

// The result is also the folder name under cacheDir(), so a changed name changes where
// requireInstalled() looks.
const char* programName(ProxyProgram program) {
  switch (program) {
    case ProxyProgram::Microsocks: return "microsocks";
    case ProxyProgram::Tinyproxy: return "tinyproxy";
    case ProxyProgram::FtpProxy: return "proftpd-proxy";
    case ProxyProgram::Dante: return "dante";
  }
  return "?";
}

std::string ftpProxyModules() { return cacheDir() + "/proftpd-proxy/usr/lib/proftpd"; }

// Tests run side by side, so none of them may fetch a proxy: the script
// does that once before any test starts.
std::string requireInstalled(ProxyProgram program) {
  const std::string folder = cacheDir() + "/" + programName(program);
  // With the default cache, Microsocks gives
  // /var/cache/kestrel/proxies/microsocks/usr/bin/microsocks. The other two forms are needed
  // because those binaries are named differently from their folders and sit in usr/sbin.
  const std::string binary = program == ProxyProgram::FtpProxy ? folder + "/usr/sbin/proftpd"
                             : program == ProxyProgram::Dante  ? folder + "/usr/sbin/danted"
                                                               : folder + "/usr/bin/" + programName(program);
  // Both files must exist. The marker is tested first, so it is the one the message names when the
  // whole folder is absent.
  for (const std::string& path : {folder + "/.complete", binary})
    if (access(path.c_str(), F_OK) != 0)
      throw std::runtime_error("the proxies are not ready (missing: " + path +
                               "); make them with: bash scripts/fetch-proxies.sh");
  return binary;
}

// Keeps the end, where a failing program's last words are: 5000 characters with a max of 4000 lose
// the first 1000.
std::string tail(const std::string& text, size_t max) {
  return text.size() <= max ? text : text.substr(text.size() - max);
}

}  // namespace

RealProxy::RealProxy(const RealProxyOptions& options) : mOptions(options) {
  const std::string binary = requireInstalled(options.program);
  mTemp = std::make_unique<TempDir>("kestrel-proxy");
  mPorts = std::make_unique<PortBlock>();
  mPort = mPorts->first();
  mLogPath = mTemp->path() + "/proxy.log";
  // Creates the empty log now, because launch() opens it without O_CREAT and would throw if it
  // were absent.
  std::ofstream(mLogPath).close();
  if (options.program == ProxyProgram::FtpProxy) {
    writeFtpProxyConfig(binary);
  } else if (options.program == ProxyProgram::Dante) {
    writeDanteConfig(binary);
  } else if (options.program == ProxyProgram::Microsocks) {
    mArgv = {binary, "-i", kListenAddress, "-p", std::to_string(mPort), "-b", kOutgoingAddress};
    // The username alone decides whether a login is asked for; a password without one is ignored,
    // here and for tinyproxy below.
    if (!options.username.empty()) mArgv.insert(mArgv.end(), {"-u", options.username, "-P", options.password});
  } else {
    std::ostringstream c;
    c << "Port " << mPort << "\nListen " << kListenAddress << "\nBind " << kOutgoingAddress << "\n"
      << "Timeout 60\nMaxClients 64\nLogLevel Connect\nAllow 127.0.0.0/8\n";
    for (uint16_t port : options.connectPorts) c << "ConnectPort " << port << "\n";
    if (!options.username.empty()) c << "BasicAuth " << options.username << " " << options.password << "\n";
    const std::string config = mTemp->path() + "/tinyproxy.conf";
    std::ofstream(config) << c.str();
    // With -d tinyproxy stays in the foreground, so the forked pid remains the proxy's own and its
    // output reaches the log through the redirected stdout.
    mArgv = {binary, "-d", "-c", config};
  }
  launch();
  waitUntilListening();
}

RealProxy::~RealProxy() { stop(); }

void RealProxy::writeDanteConfig(const std::string& binary) {
  std::ostringstream c;
  // Dante applies two rule sets in turn: "client pass" admits the connection, "socks pass" then
  // judges the request. The second one allows only TCP connects to loopback targets.
  c << "logoutput: " << mLogPath << "\n"
    << "internal: " << kListenAddress << " port = " << mPort << "\nexternal: " << kOutgoingAddress << "\n"
    << "socksmethod: none\nclientmethod: none\n"
    << "user.privileged: root\nuser.unprivileged: root\n"
    << "client pass {\n  from: 127.0.0.0/8 to: 0.0.0.0/0\n}\n"
    << "socks pass {\n  from: 127.0.0.0/8 to: 127.0.0.0/8\n  protocol: tcp\n  command: connect\n"
    << "  log: connect error\n}\n";
  const std::string config = mTemp->path() + "/danted.conf";
  std::ofstream(config) << c.str();
  // The pid file goes to the temporary directory, so that proxies running side by side do not
  // share one.
  mArgv = {binary, "-f", config, "-N", "1", "-p", mTemp->path() + "/danted.pid"};
}

void RealProxy::writeFtpProxyConfig(const std::string& binary) {
  const std::string dir = mTemp->path();
  // Its own passive ports for the client's data connections: the rest of
  // the proxy's block.
  std::ostringstream c;
  // With a block of 20000 to 20009, the proxy takes commands on 20000 and offers 20001 to 20009
  // for passive data. Its state files all go to this instance's own directory.
  c << "ServerName \"Kestrel test FTP proxy\"\nServerType standalone\nDefaultServer on\n"
    << "Port " << mPort << "\nDefaultAddress " << kListenAddress << "\nSocketBindTight on\nUseIPv6 off\n"
    << "PassivePorts " << mPort + 1 << " " << mPorts->last() << "\n"
    << "PidFile " << dir << "/proftpd.pid\nScoreboardFile " << dir << "/proftpd.scoreboard\n"
    << "SystemLog " << mLogPath << "\nWtmpLog off\nDelayEngine off\nUseReverseDNS off\nMaxInstances 50\n"
    << "ModulePath " << ftpProxyModules() << "\n"
    // mod_proxy takes OpenSSL from mod_tls, also when nothing is protected.
    << "LoadModule mod_tls.c\n";
  if (mOptions.tls) {
    const TestCertificate& cert = otherTestCertificate();
    c << "TLSEngine on\nTLSLog " << mLogPath << "\nTLSProtocol TLSv1.2 TLSv1.3\n"
      << "TLSRSACertificateFile " << cert.certPath << "\nTLSRSACertificateKeyFile " << cert.keyPath << "\n"
      << "TLSVerifyClient off\nTLSRequired on\n";
  }
  c << "LoadModule mod_proxy.c\n"
    << "ProxyEngine on\nProxyLog " << mLogPath << "\nProxyTables " << dir << "/tables\n"
    << "ProxyRole forward\nProxyForwardMethod user@host\n"
    << "ProxySourceAddress " << kOutgoingAddress << "\nProxyDataTransferPolicy PASV\nProxyTimeoutConnect 10\n";
  c << "ProxyTLSEngine off\n";  // see RealProxyOptions::tls
  // Forward proxying is enabled inside this class only, so it applies to clients from loopback
  // addresses.
  c << "<Class loopback>\n  From 127.0.0.0/8\n  ProxyForwardEnabled on\n</Class>\n";
  ::mkdir((dir + "/tables").c_str(), 0700);
  const std::string config = dir + "/proftpd.conf";
  std::ofstream(config) << c.str();
  // As with tinyproxy, -n keeps the process in the foreground under the pid that launch() stores.
  mArgv = {binary, "-n", "-c", config};
}

void RealProxy::launch() {
  // O_APPEND makes each write land at the end, so the child's output does not overwrite what the
  // proxy logs to the same file by path. O_CLOEXEC drops these descriptors at exec, while the
  // dup2() copies stay open.
  const int logFd = open(mLogPath.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  const int nullFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (logFd < 0 || nullFd < 0) throw std::runtime_error("cannot open the proxy's log");
  // Built before fork: only async-signal-safe calls between fork and exec.
  std::vector<char*> argv;
  // The pointers lead into mArgv's strings, which must stay unchanged until exec.
  for (std::string& arg : mArgv) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    close(logFd);
    close(nullFd);
    throw std::runtime_error("fork failed");
  }
  if (pid == 0) {
    // Parent and child both set the group, since either may run first; from then on a signal to
    // -mPid reaches the group.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    dup2(nullFd, 0);
    dup2(logFd, 1);
    dup2(logFd, 2);
    // The signal mask and ignored signals survive exec. The test process may ignore SIGPIPE
    // (ScriptedFtpServer sets that), so the child restores the defaults before it becomes the
    // proxy.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit skips the destructors and stdio buffers copied from the
    // parent; waitUntilListening() then reports the raw wait status, 127 * 256 = 32512.
    _exit(127);
  }
  setpgid(pid, pid);
  close(logFd);
  close(nullFd);
  mPid = pid;
}

// Polls every 10 ms for up to 15 seconds. An exited child is noticed first, so a bad configuration
// fails at once with its log instead of after the full wait.
void RealProxy::waitUntilListening() {
  const auto deadline = Clock::now() + std::chrono::seconds(15);
  while (Clock::now() < deadline) {
    int status = 0;
    if (waitpid(mPid, &status, WNOHANG) == mPid) {
      // The child has been reaped and its pid may be reused, so it must not be signalled any more.
      mPid = -1;
      throw std::runtime_error(std::string(programName(mOptions.program)) + " exited at start (status " +
                               std::to_string(status) + "); log:\n" + tail(readLog(), 4000));
    }
    if (processListens(mPid, kListenAddress, mPort)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  throw std::runtime_error(std::string(programName(mOptions.program)) + " did not listen on port " +
                           std::to_string(mPort) + "; log:\n" + tail(readLog(), 4000));
}

void RealProxy::stop() {
  // Also guards the negation below: kill() with 0 would signal the test's own group.
  if (mPid <= 0) return;
  ::kill(-mPid, SIGTERM);
  const auto deadline = Clock::now() + std::chrono::seconds(3);
  int status = 0;
  // Zero means still running. After three seconds SIGTERM gives way to SIGKILL, and the blocking
  // waitpid() reaps the child so that no zombie stays behind.
  while (waitpid(mPid, &status, WNOHANG) == 0) {
    if (Clock::now() >= deadline) {
      ::kill(-mPid, SIGKILL);
      waitpid(mPid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // tinyproxy's children of the same group.
  ::kill(-mPid, SIGKILL);
  mPid = -1;
}

std::string RealProxy::readLog() const {
  std::ifstream in(mLogPath, std::ios::binary);
  std::ostringstream text;
  // An empty or unreadable file copies nothing, and the result is then an empty string.
  text << in.rdbuf();
  return text.str();
}

}  // namespace kestrel::test
