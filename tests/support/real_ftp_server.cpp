/*
 * Runs a real FTP server as a child process for the life of one object. The constructor reserves
 * ports, lays out a temporary directory and has the preparer for the chosen server turn the
 * options into mArgv and the files it names; launch() then forks and execs that command, and
 * waitUntilListening() polls until the control port is open. restart() stops the server and
 * repeats only these last two steps, so files, ports and arguments stay as they were. Shutdown
 * hangs on mPid, which names both the process and its group: stop() and kill() return at once
 * unless it is positive, and reap() resets it as its last step.
 */
#include "tests/support/real_ftp_server.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/support/listening_socket.h"
#include "tests/support/shell_command.h"

namespace kestrel::test {

// Must match scripts/fetch-ftp-servers.sh, which creates the system user.
const char* const RealFtpServer::kUser = "kestreltest";
const char* const RealFtpServer::kPassword = "Kestrel-Test-Pw-1";

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string cacheDir() {
  // A KESTREL_CACHE that is set but empty counts as unset. With /tmp/k the folder is
  // /tmp/k/ftp-servers.
  const char* cache = getenv("KESTREL_CACHE");
  return std::string(cache && *cache ? cache : "/var/cache/kestrel") + "/ftp-servers";
}
std::string vsftpdBinary() { return cacheDir() + "/vsftpd/usr/sbin/vsftpd"; }
std::string proftpdBinary() { return cacheDir() + "/proftpd/usr/sbin/proftpd"; }
std::string proftpdModules() { return cacheDir() + "/proftpd/usr/lib/proftpd"; }
std::string pureFtpdBinary() { return cacheDir() + "/pure-ftpd/usr/sbin/pure-ftpd"; }
std::string purePwBinary() { return cacheDir() + "/pure-ftpd/usr/bin/pure-pw"; }

// The fetch script renames a server's folder into place, with its .complete
// mark, only once it is whole.
std::string missingPiece() {
  for (const char* folder : {"vsftpd", "proftpd", "pure-ftpd"}) {
    std::string mark = cacheDir() + "/" + folder + "/.complete";
    if (access(mark.c_str(), F_OK) != 0) return mark;
  }
  // The marks vouch for whole folders; this looks up the very files the fixture runs or loads. The
  // first one absent is the one the error message names.
  for (const std::string& path : {vsftpdBinary(), proftpdBinary(), pureFtpdBinary(), purePwBinary(),
                                  proftpdModules() + "/mod_tls.so"})
    if (access(path.c_str(), F_OK) != 0) return path;
  if (getpwnam(RealFtpServer::kUser) == nullptr) return std::string("the system user ") + RealFtpServer::kUser;
  return "";
}

// Tests run side by side, so none of them may make the servers: `make test`
// does that once before any test starts.
void requireInstalled() {
  std::string missing = missingPiece();
  if (!missing.empty())
    throw std::runtime_error("the FTP servers are not ready (missing: " + missing +
                             "); make them with: bash scripts/fetch-ftp-servers.sh");
}

struct TestUser {
  uid_t uid;
  gid_t gid;
};

TestUser testUser() {
  passwd* entry = getpwnam(RealFtpServer::kUser);
  if (!entry) throw std::runtime_error(std::string("system user missing: ") + RealFtpServer::kUser);
  return {entry->pw_uid, entry->pw_gid};
}

void writeFile(const std::string& path, const std::string& content, mode_t mode = 0644) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  // Closing flushes the buffered bytes, so a write that fails only then still shows in the stream
  // state tested next.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
  // The umask does not apply to chmod, so the file ends up with exactly this mode whatever the
  // test process runs with.
  chmod(path.c_str(), mode);
}

// Cuts by bytes, so the result may begin in the middle of a line: 5000 bytes with max 4000 lose
// the first 1000.
std::string tail(const std::string& text, size_t max) {
  return text.size() <= max ? text : text.substr(text.size() - max);
}

// openssl picks a fresh salt for each call, so two hashes of the same password differ and cannot
// be compared as strings.
std::string sha512Crypt(const std::string& password) {
  ShellResult hashed = runShell("openssl passwd -6 -stdin", password + "\n");
  // The line end has to go, because the callers put the hash in the middle of a colon-separated
  // line.
  std::string hash = hashed.output;
  while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r')) hash.pop_back();
  if (hashed.exitCode != 0 || hash.empty()) throw std::runtime_error("openssl passwd failed");
  return hash;
}

}  // namespace

const char* toString(FtpServerKind kind) {
  switch (kind) {
    case FtpServerKind::Vsftpd: return "vsftpd";
    case FtpServerKind::Proftpd: return "proftpd";
    case FtpServerKind::PureFtpd: return "pure-ftpd";
  }
  // Reached only with a value that is none of the enumerators. The switch has no default label, so
  // a compiler can warn when a new kind lacks its case.
  return "?";
}

const char* toString(FtpSecurity security) {
  switch (security) {
    case FtpSecurity::Plain: return "plain";
    case FtpSecurity::ImplicitTls: return "implicit-tls";
    case FtpSecurity::ExplicitTlsSecureData: return "explicit-tls-secure-data";
    case FtpSecurity::ExplicitTlsClearData: return "explicit-tls-clear-data";
  }
  return "?";
}

bool RealFtpServer::supports(FtpServerKind kind, FtpSecurity security) {
  return !(kind == FtpServerKind::PureFtpd && security == FtpSecurity::ImplicitTls);
}

RealFtpServer::RealFtpServer(const RealFtpServerOptions& options) : mOptions(options) {
  if (!supports(options.kind, options.security))
    throw std::runtime_error(std::string(toString(options.kind)) + " cannot serve " +
                             toString(options.security));
  requireInstalled();
  // The block stays locked as long as this object holds it, also between stop() and launch(),
  // which is what lets restart() come back on the same ports.
  mPorts = std::make_unique<PortBlock>();
  mPort = mPorts->first();
  // The first port is for control and the other 15 are passive: a block at 20000 gives control
  // port 20000 and passive ports 20001 to 20015.
  mPassiveLow = static_cast<uint16_t>(mPorts->first() + 1);
  mPassiveHigh = mPorts->last();
  try {
    prepareFiles();
    switch (options.kind) {
      case FtpServerKind::Vsftpd: writeVsftpdConfig(); break;
      case FtpServerKind::Proftpd: writeProftpdConfig(); break;
      case FtpServerKind::PureFtpd: preparePureFtpd(); break;
    }
    launch();
    waitUntilListening();
  } catch (...) {
    // The destructor does not run for an object whose constructor threw, so a server that was
    // already started must be ended here. If launch() was never reached, mPid is still -1 and this
    // does nothing.
    kill();
    mTemp.reset();
    throw;
  }
}

RealFtpServer::~RealFtpServer() {
  // The server ends before its directory is removed. The port block is a member and is released
  // after this body, so its lock outlasts the server.
  stop();
  mTemp.reset();
}

void RealFtpServer::prepareFiles() {
  // The sessions run as the test user and must reach the served root.
  mTemp = std::make_unique<TempDir>("kestrel-ftp", 0755);
  mTempDir = mTemp->path();
  mRootDir = mTempDir + "/root";
  mLogPath = mTempDir + "/server.log";
  mkdir(mRootDir.c_str(), 0755);
  TestUser user = testUser();
  if (chown(mRootDir.c_str(), user.uid, user.gid) != 0)
    throw std::runtime_error("chown of the served root failed");
  // launch() opens the log without O_CREAT, so the file must exist before the first start.
  writeFile(mLogPath, "");
  if (!mOptions.bannerText.empty()) {
    mBannerPath = mTempDir + "/banner.txt";
    std::string text = mOptions.bannerText;
    // Ends the last line of the greeting: "Hello" is stored as "Hello" plus a line feed, while a
    // text that already ends in one is left alone.
    if (text.back() != '\n') text += '\n';
    writeFile(mBannerPath, text);
  }
}

void RealFtpServer::writeVsftpdConfig() {
  const TestCertificate& cert = testCertificate();
  // vsftpd confines its unprivileged process to this directory, which should stay empty; put
  // nothing in it.
  std::string empty = mTempDir + "/empty";
  mkdir(empty.c_str(), 0755);
  std::ostringstream c;
  if (mOptions.ipv6)
    c << "listen=NO\nlisten_ipv6=YES\nlisten_address6=::1\n";
  else
    c << "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\n";
  // background=NO keeps the server in the forked process, so mPid stays its pid; if it detached,
  // waitUntilListening() would take the parent's exit for a failed start. allow_writeable_chroot
  // is needed because the served root belongs to the login user, and vsftpd otherwise refuses a
  // chroot that the user can write to.
  c << "listen_port=" << mPort << "\n"
    << "background=NO\n"
    << "anonymous_enable=NO\nlocal_enable=YES\nwrite_enable=YES\nlocal_umask=022\n"
    << "chroot_local_user=YES\nallow_writeable_chroot=YES\n"
    << "local_root=" << mRootDir << "\nsecure_chroot_dir=" << empty << "\n"
    // No /etc/pam.d/vsftpd is installed: the "other" stack of Debian
    // authenticates against /etc/shadow like any login.
    << "pam_service_name=other\n"
    << "pasv_enable=" << (mOptions.passive ? "YES" : "NO") << "\npasv_min_port=" << mPassiveLow << "\npasv_max_port=" << mPassiveHigh << "\n"
    << "connect_from_port_20=NO\n"
    << "syslog_enable=NO\nxferlog_enable=YES\nxferlog_std_format=NO\nlog_ftp_protocol=YES\n"
    << "vsftpd_log_file=" << mLogPath << "\n"
    << "seccomp_sandbox=NO\n";
  if (!mOptions.mdtmWrite) c << "mdtm_write=NO\n";
  if (mOptions.idleTimeoutSeconds > 0) c << "idle_session_timeout=" << mOptions.idleTimeoutSeconds << "\n";
  if (mOptions.utf8Names) c << "utf8_filesystem=YES\n";
  if (mOptions.connectionsPerClient > 0) c << "max_per_ip=" << mOptions.connectionsPerClient << "\n";
  if (!mBannerPath.empty()) c << "banner_file=" << mBannerPath << "\n";
  if (mOptions.security != FtpSecurity::Plain) {
    // Implicit TLS counts as secure data too; only ExplicitTlsClearData lets a data connection go
    // unencrypted, and even then the login must use TLS.
    bool secureData = mOptions.security != FtpSecurity::ExplicitTlsClearData;
    c << "ssl_enable=YES\nallow_anon_ssl=NO\n"
      << "rsa_cert_file=" << cert.certPath << "\nrsa_private_key_file=" << cert.keyPath << "\n"
      << "ssl_tlsv1=YES\nssl_sslv2=NO\nssl_sslv3=NO\nssl_ciphers=HIGH\n"
      << "force_local_logins_ssl=YES\nforce_local_data_ssl=" << (secureData ? "YES" : "NO") << "\n"
      << "require_ssl_reuse=" << (mOptions.requireSessionReuse ? "YES" : "NO") << "\n";
    if (mOptions.security == FtpSecurity::ImplicitTls) c << "implicit_ssl=YES\n";
  }
  mConfigPath = mTempDir + "/vsftpd.conf";
  writeFile(mConfigPath, c.str(), 0600);
  mArgv = {vsftpdBinary(), mConfigPath};
}

void RealFtpServer::writeProftpdConfig() {
  const TestCertificate& cert = testCertificate();
  TestUser user = testUser();
  std::string passwdPath = mTempDir + "/ftpd.passwd";
  std::string groupPath = mTempDir + "/ftpd.group";
  // The fields are name, hash, uid, gid, an empty comment, home and shell. The home field matters
  // most: "DefaultRoot ~" below makes it the root of the session.
  writeFile(passwdPath,
            std::string(kUser) + ":" + sha512Crypt(kPassword) + ":" + std::to_string(user.uid) + ":" +
                std::to_string(user.gid) + "::" + mRootDir + ":/bin/sh\n",
            0600);
  writeFile(groupPath, std::string(kUser) + ":x:" + std::to_string(user.gid) + ":\n", 0600);

  std::ostringstream c;
  c << "ServerName \"Kestrel test proftpd\"\nServerType standalone\nDefaultServer on\n"
    << "Port " << mPort << "\nDefaultAddress " << (mOptions.ipv6 ? "::1" : "127.0.0.1")
    << "\nSocketBindTight on\nUseIPv6 " << (mOptions.ipv6 ? "on" : "off") << "\n"
    << "PassivePorts " << mPassiveLow << " " << mPassiveHigh << "\n"
    << "PidFile " << mTempDir << "/proftpd.pid\nScoreboardFile " << mTempDir << "/proftpd.scoreboard\n"
    << "SystemLog " << mLogPath << "\nTransferLog " << mTempDir << "/xfer.log\n"
    << "WtmpLog off\nDelayEngine off\nUseReverseDNS off\n"
    << "AuthOrder mod_auth_file.c\nAuthUserFile " << passwdPath << "\nAuthGroupFile " << groupPath << "\n"
    << "RequireValidShell off\nDefaultRoot ~\nUmask 022\nAllowOverwrite on\nAllowStoreRestart on\n"
    << "MaxInstances 200\n";
  if (!mOptions.passive) c << "<Limit EPSV PASV>\n  DenyAll\n</Limit>\n";
  if (mOptions.idleTimeoutSeconds > 0) c << "TimeoutIdle " << mOptions.idleTimeoutSeconds << "\n";
  if (mOptions.connectionsPerClient > 0) c << "MaxClientsPerHost " << mOptions.connectionsPerClient << "\n";
  if (!mBannerPath.empty()) c << "DisplayConnect " << mBannerPath << "\n";
  if (mOptions.security != FtpSecurity::Plain) {
    // Each option brings its own leading blank, so they join without a separator: both together
    // give "TLSOptions UseImplicitSSL NoSessionReuseRequired". With neither, the directive is left
    // out.
    std::string tlsOptions;
    if (mOptions.security == FtpSecurity::ImplicitTls) tlsOptions += " UseImplicitSSL";
    if (!mOptions.requireSessionReuse) tlsOptions += " NoSessionReuseRequired";
    // LoadModule has to come before the TLS directives, which proftpd does not know until mod_tls
    // is loaded.
    c << "ModulePath " << proftpdModules() << "\nLoadModule mod_tls.c\n"
      << "TLSEngine on\nTLSLog " << mLogPath << "\nTLSProtocol TLSv1.2 TLSv1.3\n"
      << "TLSRSACertificateFile " << cert.certPath << "\nTLSRSACertificateKeyFile " << cert.keyPath << "\n"
      << "TLSVerifyClient off\n"
      << "TLSRequired " << (mOptions.security == FtpSecurity::ExplicitTlsClearData ? "ctrl" : "on") << "\n";
    if (!tlsOptions.empty()) c << "TLSOptions" << tlsOptions << "\n";
  }
  mConfigPath = mTempDir + "/proftpd.conf";
  writeFile(mConfigPath, c.str(), 0600);
  // -n keeps proftpd in the foreground, for the same reason as background=NO for vsftpd.
  mArgv = {proftpdBinary(), "-n", "-c", mConfigPath};
}

void RealFtpServer::preparePureFtpd() {
  TestUser user = testUser();
  std::string passwdPath = mTempDir + "/pureftpd.passwd";
  std::string dbPath = mTempDir + "/pureftpd.pdb";
  // The line `pure-pw useradd` would write, but with a SHA-512 crypt(3)
  // hash: pure-pw's own argon2id is tuned to cost seconds of CPU per hash
  // and per login, and pure-ftpd checks crypt(3) hashes as well.
  writeFile(passwdPath,
            std::string(kUser) + ":" + sha512Crypt(kPassword) + ":" + std::to_string(user.uid) + ":" +
                std::to_string(user.gid) + "::" + mRootDir + "/./::::::::::::\n",
            0600);
  // The server reads the compiled database, not the text file, so a change to the text has no
  // effect until mkdb runs again.
  ShellResult made = runShell(shellQuote(purePwBinary()) + " mkdb " + shellQuote(dbPath) + " -f " +
                              shellQuote(passwdPath) + " >/dev/null");
  if (made.exitCode != 0) throw std::runtime_error("pure-pw mkdb failed");

  // There is no configuration file here: the arguments carry every setting, and mConfigPath stays
  // empty. No option asks for a daemon, so the server stays the process that launch() forked. With
  // ipv6, the place of -4 takes a second -H, which changes nothing.
  mArgv = {pureFtpdBinary(),
           "-S", std::string(mOptions.ipv6 ? "::1," : "127.0.0.1,") + std::to_string(mPort),
           mOptions.ipv6 ? "-H" : "-4",
           "-p", std::to_string(mPassiveLow) + ":" + std::to_string(mPassiveHigh),
           "-l", "puredb:" + dbPath,
           "-A", "-E", "-H",
           // The default client limit is derived from the machine's memory
           // and can be as low as a handful.
           "-c", "100", "-C",
           std::to_string(mOptions.connectionsPerClient > 0 ? mOptions.connectionsPerClient : 100),
           // The default cuts listings at 10,000 entries without telling.
           "-L", "200000:16"};
  // Rounds up to minutes: 60 seconds give 119 / 60 = 1, and 61 give 120 / 60 = 2. A plain division
  // would turn 30 seconds into 0.
  if (mOptions.idleTimeoutSeconds > 0)
    mArgv.insert(mArgv.end(), {"-I", std::to_string((mOptions.idleTimeoutSeconds + 59) / 60)});
  if (!mBannerPath.empty()) mArgv.insert(mArgv.end(), {"-F", mBannerPath});
  if (mOptions.security != FtpSecurity::Plain) {
    // supports() has already ruled out implicit TLS, so two cases remain: -Y 3 demands TLS on
    // control and data, -Y 2 on control only.
    bool secureData = mOptions.security == FtpSecurity::ExplicitTlsSecureData;
    mArgv.insert(mArgv.end(), {"-Y", secureData ? "3" : "2", "-2", testCertificate().combinedPath});
  }
}

void RealFtpServer::launch() {
  // Orphaned session processes come to us, not to init: see reap().
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  // Appending lets the server's output and its own log writes share one file without overwriting
  // each other, and keeps the earlier output after restart(). O_CLOEXEC closes these descriptors
  // at exec, while the copies made by dup2 stay open.
  int logFd = open(mLogPath.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  int nullFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (logFd < 0 || nullFd < 0) throw std::runtime_error("cannot open the server's log");
  // Everything the child needs is built before fork: between fork and exec
  // only async-signal-safe calls are allowed in a threaded test process.
  std::vector<char*> argv;
  // The pointers lead into the strings of mArgv, which must not change before the fork; the child
  // then has its own copy of the memory.
  for (std::string& arg : mArgv) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::string workDir = mTempDir;

  pid_t pid = fork();
  if (pid < 0) {
    close(logFd);
    close(nullFd);
    throw std::runtime_error("fork failed");
  }
  if (pid == 0) {
    // Own process group: stop() and pause() reach the session processes too.
    setpgid(0, 0);
    // A crashed test must not leave a server behind.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    dup2(nullFd, 0);
    dup2(logFd, 1);
    dup2(logFd, 2);
    if (chdir(workDir.c_str()) != 0) _exit(126);
    // A blocked signal stays blocked across exec, and so does an ignored SIGPIPE. Without the
    // reset, a mask set by the test could keep SIGTERM from the server.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // Parent and child both set the group, so it exists whichever runs first. Once the child has
  // called exec this call fails, but by then the child has done it itself.
  setpgid(pid, pid);
  close(logFd);
  close(nullFd);
  mPid = pid;
}

void RealFtpServer::waitUntilListening() {
  auto deadline = Clock::now() + std::chrono::seconds(15);
  while (Clock::now() < deadline) {
    int status = 0;
    if (waitpid(mPid, &status, WNOHANG) == mPid) {
      // waitpid has just collected the child, so its pid may be given to another process; a later
      // kill() must not signal it.
      mPid = -1;
      // This is the raw wait status, with the exit code in the high byte: 127, a failed execv,
      // prints as 32512, and 126, a failed chdir, as 32256.
      throw std::runtime_error(std::string(toString(mOptions.kind)) + " exited at start (status " +
                               std::to_string(status) + "); log:\n" + tail(readLog(), 4000));
    }
    if (processListens(mPid, mOptions.ipv6 ? "::1" : "127.0.0.1", mPort)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Here the process still runs and mPid stays set, so the constructor's handler can kill it;
  // after a failed restart() that is left to kill(), stop() or the destructor.
  throw std::runtime_error(std::string(toString(mOptions.kind)) + " did not listen on port " +
                           std::to_string(mPort) + "; log:\n" + tail(readLog(), 4000));
}

std::string RealFtpServer::putFile(const std::string& relativePath, const std::string& content) const {
  fs::path path = fs::path(mRootDir) / relativePath;
  // Parents are made first so that they belong to the test user. "a/b.txt" asks for "a"; "b.txt"
  // asks for ".", which makeDir() skips.
  makeDir(path.parent_path().lexically_relative(mRootDir).string());
  writeFile(path.string(), content);
  TestUser user = testUser();
  if (chown(path.c_str(), user.uid, user.gid) != 0) throw std::runtime_error("chown failed: " + path.string());
  return path.string();
}

std::string RealFtpServer::makeDir(const std::string& relativePath) const {
  TestUser user = testUser();
  fs::path path = mRootDir;
  for (const fs::path& part : fs::path(relativePath)) {
    // A trailing slash yields an empty part. The argument must be relative, since appending a root
    // such as "/" replaces the path built so far.
    if (part.empty() || part == ".") continue;
    path /= part;
    // Only a directory created here changes owner. For one that exists, mkdir fails and the owner
    // stays as it is.
    if (mkdir(path.c_str(), 0755) == 0 && chown(path.c_str(), user.uid, user.gid) != 0)
      throw std::runtime_error("chown failed: " + path.string());
  }
  return path.string();
}

std::string RealFtpServer::readLog() const {
  std::ifstream in(mLogPath, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

namespace {

// The parent of a process, from /proc; -1 when it is gone.
pid_t parentOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  // The command name in parentheses may hold blanks: the fields after it are fixed.
  size_t close = stat.rfind(')');
  // A process that has ended leaves no file to read, so the line is empty and holds no
  // parenthesis.
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 1));
  std::string state;
  pid_t ppid = -1;
  fields >> state >> ppid;
  return ppid;
}

// Every living descendant of root. vsftpd's sessions call setsid(), so they
// leave the server's process group and only the process tree still finds them.
std::vector<pid_t> descendantsOf(pid_t root) {
  std::vector<std::pair<pid_t, pid_t>> all;  // pid, parent
  if (DIR* proc = opendir("/proc")) {
    while (dirent* entry = readdir(proc)) {
      char* end = nullptr;
      long pid = strtol(entry->d_name, &end, 10);
      // Keeps only the entries whose whole name is a positive number, which are the processes;
      // names such as "self" are passed over.
      if (pid <= 0 || *end != '\0') continue;
      all.emplace_back(static_cast<pid_t>(pid), parentOf(static_cast<pid_t>(pid)));
    }
    closedir(proc);
  }
  std::vector<pid_t> found{root};
  // The list grows while it is walked, hence the index: push_back may invalidate iterators. From
  // root 10 with the pairs 11 under 10 and 12 under 11, the first round adds 11 and the second 12.
  // Parents therefore come before their children.
  for (size_t i = 0; i < found.size(); ++i)
    for (const auto& [pid, parent] : all)
      if (parent == found[i]) found.push_back(pid);
  found.erase(found.begin());
  return found;
}

}  // namespace

void RealFtpServer::signalGroup(int signal) const {
  // A negative pid addresses the group. The test matters: with mPid at -1 the target would be 1,
  // the system's first process.
  if (mPid > 0) ::kill(-mPid, signal);
}

// Must run while the server is alive. Once it dies its children get a new parent, and a walk down
// from mPid no longer finds them.
void RealFtpServer::killSessions() {
  if (mPid <= 0) return;
  for (pid_t pid : descendantsOf(mPid)) {
    ::kill(pid, SIGKILL);
    // Kept for reap(), whose wait on the group misses a session that moved to a group of its own.
    mKilledSessions.push_back(pid);
  }
}

void RealFtpServer::pause() { signalGroup(SIGSTOP); }

void RealFtpServer::resume() { signalGroup(SIGCONT); }

// Expects a positive mPid, which both callers check. It waits for the server itself, then for the
// rest of its group, then for the sessions that killSessions() noted.
void RealFtpServer::reap(int graceMilliseconds) {
  auto deadline = Clock::now() + std::chrono::milliseconds(graceMilliseconds);
  for (;;) {
    int status = 0;
    pid_t done = waitpid(mPid, &status, WNOHANG);
    // ECHILD means there is no such child left to wait for, for instance because it was collected
    // elsewhere; that counts as done.
    if (done == mPid || (done < 0 && errno == ECHILD)) break;
    // With a grace of 0, as kill() passes, the first round that finds the server still there goes
    // straight to SIGKILL and a blocking wait.
    if (Clock::now() >= deadline) {
      signalGroup(SIGKILL);
      while (waitpid(mPid, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Session processes may outlive the listener. As a subreaper this process
  // inherits them when the listener dies, so they can be killed and reaped
  // here instead of lingering as orphans or zombies. The group id stays
  // reserved while any member lives, so the signal reaches only them.
  auto groupDeadline = Clock::now() + std::chrono::seconds(5);
  for (;;) {
    signalGroup(SIGKILL);
    int status = 0;
    pid_t done = waitpid(-mPid, &status, WNOHANG);
    // Goes round again without a pause while there are dead members to collect. They have to be
    // collected, as a zombie still counts as a member and would keep the next test from reporting
    // ESRCH.
    if (done > 0) continue;
    if (::kill(-mPid, 0) != 0 && errno == ESRCH) break;
    if (Clock::now() >= groupDeadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Killed sessions whose parent died first were handed to us as subreaper.
  auto sessionDeadline = Clock::now() + std::chrono::seconds(1);
  for (pid_t pid : mKilledSessions) {
    int status = 0;
    // A result of 0 means a child that has not ended yet. For a session that the server collected
    // itself, waitpid returns -1 and the loop ends at once. The one-second limit is shared by all
    // sessions.
    while (waitpid(pid, &status, WNOHANG) == 0 && Clock::now() < sessionDeadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  mKilledSessions.clear();
  // Comes last, because the signals and waits above need the group id; from here on running() is
  // false.
  mPid = -1;
}

void RealFtpServer::stop() {
  if (mPid <= 0) return;
  killSessions();
  // A stopped process keeps SIGTERM pending until it continues, so this order makes it the first
  // thing a paused server acts on.
  signalGroup(SIGTERM);
  signalGroup(SIGCONT);  // a paused server must run to act on SIGTERM
  reap(3000);
}

void RealFtpServer::restart() {
  // Does nothing if the server is already down, so restart() also works after stop() or kill().
  stop();
  launch();
  waitUntilListening();
}

void RealFtpServer::kill() {
  if (mPid <= 0) return;
  killSessions();
  // SIGKILL also ends a stopped process, so a paused server needs no SIGCONT here.
  signalGroup(SIGKILL);
  reap(0);
}

}  // namespace kestrel::test
