// A tiny FTP server of our own that plays a script, for what real servers
// will not do on demand: replies split across reads, silence, a foreign
// address in 227, early closes, odd codes. It listens on 127.0.0.1 (or [::1]) with an
// ephemeral port and runs in its own thread. Connections are served one after
// another: the n-th accepted control connection plays the n-th script; a
// connection beyond the last script is closed at once.
//
// Every command line received is recorded (without its line ending), so a
// test can also check what the client did NOT send. The one exception is
// "FEAT" where no step expects it: like most small servers, a script knows no
// extensions unless it says so, and answers "502" by itself without recording
// the line (a step expect("FEAT") takes it as any other command).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;

namespace kestrel::test {

// The steps of one control connection, built fluently:
//   FtpScript().send("220 hi\r\n").respond("USER", "331 pw?\r\n")...
// Steps run in order. A failed step (an expectation not met, the client gone,
// a TLS handshake that fails) is recorded in ScriptedFtpServer::errors() and
// ends the script. After the last step the server keeps reading and
// recording command lines, answering nothing, until the client closes or the
// server stops.
class FtpScript {
 public:
  // Sends these bytes on the control connection (over TLS once started).
  FtpScript& send(std::string bytes);
  // Sends `bytes` cut into pieces of the given sizes (the rest goes as a last
  // piece), with `delay` between pieces and TCP_NODELAY set, so the client
  // sees one reply across several reads.
  FtpScript& sendChunked(std::string bytes, std::vector<size_t> chunkSizes,
                         std::chrono::milliseconds delay = std::chrono::milliseconds(20));
  // Reads one command line and records it. When `prefix` is not empty the
  // line must start with it (case-sensitive), else the step fails.
  FtpScript& expect(std::string prefix = "");
  // Reads one command line and records it; the line must be `line` exactly.
  FtpScript& expectLine(std::string line);
  // expect(prefix) followed by send(reply).
  FtpScript& respond(std::string prefix, std::string reply);
  // Sends nothing and reads nothing for this long (stop() cuts it short).
  FtpScript& silence(std::chrono::milliseconds duration);
  // Sends nothing and reads nothing until the server is stopped.
  FtpScript& silenceForever();
  // Closes the control connection (and any data connection); ends the script.
  FtpScript& closeControl();
  // Resets the control connection (RST, no FIN): the client's next write
  // on it fails. The data connection stays; later data steps still run.
  FtpScript& resetControl();
  // Waits until the test calls ScriptedFtpServer::release() (or stops the
  // server), for a step that must come at a moment the test chooses.
  FtpScript& holdUntilReleased();
  // Server side TLS handshake on the control connection with the test
  // certificate.
  FtpScript& startTls();
  // Opens a data listener on 127.0.0.1 (ephemeral port) and sends
  // "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2).\r\n" naming
  // `advertisedAddress` (dotted IPv4) and the listener's port, or
  // `advertisedPort` when not 0. The address is only ever written into the
  // reply: the server never listens or connects anywhere but 127.0.0.1.
  FtpScript& pasv(std::string advertisedAddress = "127.0.0.1", uint16_t advertisedPort = 0);
  // The same for "EPSV": a listener on 127.0.0.1 (or [::1]) and
  // "229 Entering Extended Passive Mode (|||port|)".
  FtpScript& epsv();
  // Accepts the client's connection on the last pasv() or epsv() listener, with a
  // server-side TLS handshake when `tls`. Fails when no connection comes
  // within `timeout`.
  FtpScript& acceptData(bool tls = false,
                        std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
  // As acceptData(true), but the data connection's TLS presents
  // otherTestCertificate() (same name, another key) from a context of its
  // own, so the client cannot resume the control connection's session.
  FtpScript& acceptDataWithOtherCertificate(std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
  // Active mode: reads one command line, which must be "PORT ..." or "EPRT
  // ...", keeps the address it names and answers `reply`.
  FtpScript& expectPort(std::string reply = "200 PORT command successful.\r\n");
  // Connects to the address of the last expectPort() as the data connection
  // (from `from` when not empty, else from the control connection's
  // address), with a server-side TLS handshake when `tls`. Only a loopback
  // address is ever connected to.
  FtpScript& connectData(bool tls = false, std::string from = "");
  // Connects to that address from `from`, sends a few bytes and waits until
  // the client has closed the connection; fails when it stays open for
  // `timeout`.
  FtpScript& connectDataRefused(std::string from,
                                std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
  // Sends bytes on the data connection.
  FtpScript& dataSend(std::string bytes);
  // The same, but the client closing the data connection before the last
  // byte (a cancel) is no failure: the script goes on with the next step.
  FtpScript& dataSendUntilClosed(std::string bytes);
  // Sends `bytes` on the data connection one at a time, `every` apart; the
  // client closing the data connection ends the step without failing it.
  FtpScript& dataTrickle(std::string bytes, std::chrono::milliseconds every);
  // Reads the data connection until the client closes it (or `timeout`
  // passes, which fails the step); the bytes land in receivedData().
  FtpScript& dataReceiveAll(std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
  // Closes the data connection; with TLS, `tlsShutdown` false drops it
  // without close_notify (a truncated transfer).
  FtpScript& dataClose(bool tlsShutdown = true);
  // From here on: every command line received is recorded and answered with
  // "<code> <text>\r\n", until the client closes or the server stops (the
  // script counts as done only then).
  FtpScript& replyToEverything(int code, std::string text = "Scripted reply.");

  struct Step;
  const std::vector<std::shared_ptr<const Step>>& steps() const { return mSteps; }

 private:
  FtpScript& add(Step step);
  std::vector<std::shared_ptr<const Step>> mSteps;
};

class ScriptedFtpServer {
 public:
  // Binds and starts listening at once (so port() is valid right away); the
  // serving thread starts too. Throws std::runtime_error when it cannot bind.
  explicit ScriptedFtpServer(FtpScript script);
  // kIpv6: the control and data listeners are on [::1] instead.
  enum class Loopback { kIpv4, kIpv6 };
  explicit ScriptedFtpServer(std::vector<FtpScript> scriptsPerConnection, Loopback loopback = Loopback::kIpv4);
  // stop().
  ~ScriptedFtpServer();

  ScriptedFtpServer(const ScriptedFtpServer&) = delete;
  ScriptedFtpServer& operator=(const ScriptedFtpServer&) = delete;

  uint16_t port() const { return mPort; }

  // Unblocks whatever the thread waits for, closes every socket and joins.
  // Safe to call more than once.
  void stop();

  // Snapshots; safe to call from any thread while the server runs.
  std::vector<std::string> commands() const;
  // Bytes read by dataReceiveAll, one string per data connection.
  std::vector<std::string> receivedData() const;
  std::vector<std::string> errors() const;
  int connectionsAccepted() const;
  // True once every script has run to its end (its last step done, not the
  // reading after it).
  bool allScriptsDone() const;

  // Lets a holdUntilReleased() step go on; a release that comes first is
  // kept for the next such step.
  void release();

  // Wait until the condition holds or `timeout` passes; return whether it
  // holds.
  bool waitForCommands(size_t count, std::chrono::milliseconds timeout) const;
  bool waitUntilScriptsDone(std::chrono::milliseconds timeout) const;
  // Until `count` control connections have been closed by the client (seen
  // as the end of their stream while reading a command): everything the
  // client sent on them has been recorded then.
  bool waitForClientCloses(int count, std::chrono::milliseconds timeout) const;
  // Control connections whose client ended TLS with close_notify.
  int closeNotifiesReceived() const;
  // Until the script of the `connection`-th accepted connection (from 0) has
  // played its first `steps` steps, or all of them when `steps` is 0: a step
  // counts once it is done (a closeControl() once the socket is closed).
  bool waitUntilPlayed(size_t connection, size_t steps, std::chrono::milliseconds timeout) const;
  bool waitUntilPlayed(size_t connection, std::chrono::milliseconds timeout) const {
    return waitUntilPlayed(connection, 0, timeout);
  }

 private:
  class Session;
  friend class Session;

  void serve();
  void recordCommand(const std::string& line);
  void recordError(const std::string& text);
  void recordData(std::string bytes);
  void markScriptDone();
  // For a hold step: false when the server is stopping.
  bool waitForRelease();
  void noteClientClose();
  void noteCloseNotify();
  void markStepPlayed(size_t connection);
  void trackFd(int fd);
  void untrackFd(int fd);

  std::vector<FtpScript> mScripts;
  bool mIpv6 = false;
  int mListenFd = -1;
  int mWakeFd = -1;  // eventfd, readable once stop() was called
  SSL_CTX* mCtx = nullptr;  // owned; only when a script uses TLS
  SSL_CTX* mOtherCtx = nullptr;  // owned; only for acceptDataWithOtherCertificate
  uint16_t mPort = 0;
  std::thread mThread;

  mutable std::mutex mMutex;
  mutable std::condition_variable mChanged;
  bool mStopping = false;
  std::vector<int> mActiveFds;  // sockets stop() shuts down to unblock reads
  std::vector<std::string> mCommands;
  std::vector<std::string> mReceivedData;
  std::vector<std::string> mErrors;
  int mConnections = 0;
  int mClientCloses = 0;
  int mCloseNotifies = 0;
  size_t mScriptsDone = 0;
  int mReleases = 0;  // release() calls not yet taken by a hold
  std::vector<size_t> mStepsPlayed;  // per script
  std::once_flag mStopOnce;
};

}  // namespace kestrel::test
