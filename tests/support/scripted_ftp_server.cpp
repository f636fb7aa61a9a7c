/*
 * Plays prepared FTP conversations against a client and records what the client did. A test builds
 * an FtpScript from steps; the server listens on loopback and gives the n-th accepted connection
 * the n-th script. One background thread accepts and plays the connections one after another, each
 * through a Session that owns its control and data sockets. Results go into lists and counters
 * guarded by mMutex, and mChanged wakes the tests that wait on them. To stop, mWakeFd is made
 * readable and the tracked sockets are shut down, which ends both polls and blocking reads, and
 * then the thread is joined.
 */
#include "tests/support/scripted_ftp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "tests/support/test_certificate.h"

namespace kestrel::test {

// One entry of a script. The kind decides which of the other fields count, and several fields
// change meaning with it, so a new kind needs a builder method, a case in describe() and a case in
// Session::play().
struct FtpScript::Step {
  enum class Kind {
    Send, SendChunked, Expect, Silence, SilenceForever, CloseControl, StartTls,
    Pasv, AcceptData, DataSend, DataReceiveAll, DataClose, ReplyToEverything, ResetControl,
    HoldUntilReleased, ExpectPort, ConnectData, ConnectDataRefused,
  };
  explicit Step(Kind k, std::string t = {}) : kind(k), text(std::move(t)) {}

  Kind kind;
  std::string text;  // bytes to send, expected prefix, advertised address, reply text
  std::vector<size_t> chunks;
  std::chrono::milliseconds duration{0};  // delay, silence or timeout
  uint16_t port = 0;
  // acceptData: TLS; dataClose: TLS shutdown; dataSend: the client may close; expect: the whole line
  bool flag = false;
  bool otherCertificate = false;  // acceptData: TLS with otherTestCertificate()
  int code = 0;

  // Names the step in the error text as the builder method that made it. Steps that share a kind
  // share a name: epsv() shows as "pasv" and dataTrickle() as "dataSend".
  std::string describe() const {
    switch (kind) {
      case Kind::Send: return "send";
      case Kind::SendChunked: return "sendChunked";
      case Kind::Expect: return (flag ? "expectLine(" : "expect(") + text + ")";
      case Kind::Silence: return "silence";
      case Kind::SilenceForever: return "silenceForever";
      case Kind::CloseControl: return "closeControl";
      case Kind::StartTls: return "startTls";
      case Kind::Pasv: return "pasv";
      case Kind::AcceptData: return "acceptData";
      case Kind::DataSend: return "dataSend";
      case Kind::DataReceiveAll: return "dataReceiveAll";
      case Kind::DataClose: return "dataClose";
      case Kind::ReplyToEverything: return "replyToEverything";
      case Kind::ResetControl: return "resetControl";
      case Kind::HoldUntilReleased: return "holdUntilReleased";
      case Kind::ExpectPort: return "expectPort";
      case Kind::ConnectData: return "connectData";
      case Kind::ConnectDataRefused: return "connectDataRefused(" + text + ")";
    }
    return "?";
  }
};

using Step = FtpScript::Step;
using Kind = FtpScript::Step::Kind;
using std::chrono::milliseconds;

FtpScript& FtpScript::add(Step step) {
  // Steps are constant once added, so copies of a script can share them.
  mSteps.push_back(std::make_shared<const Step>(std::move(step)));
  return *this;
}

FtpScript& FtpScript::send(std::string bytes) { return add(Step(Kind::Send, std::move(bytes))); }

// Sizes are used in order, and whatever is left after the last size goes out as one piece; the
// delay comes between pieces.
FtpScript& FtpScript::sendChunked(std::string bytes, std::vector<size_t> chunkSizes, milliseconds delay) {
  Step step(Kind::SendChunked, std::move(bytes));
  step.chunks = std::move(chunkSizes);
  step.duration = delay;
  return add(std::move(step));
}

FtpScript& FtpScript::expect(std::string prefix) { return add(Step(Kind::Expect, std::move(prefix))); }

FtpScript& FtpScript::expectLine(std::string line) {
  Step step(Kind::Expect, std::move(line));
  step.flag = true;
  return add(std::move(step));
}

// Adds two steps, which matters when counting steps for waitUntilPlayed().
FtpScript& FtpScript::respond(std::string prefix, std::string reply) {
  expect(std::move(prefix));
  return send(std::move(reply));
}

FtpScript& FtpScript::silence(milliseconds duration) {
  Step step(Kind::Silence);
  step.duration = duration;
  return add(std::move(step));
}

FtpScript& FtpScript::silenceForever() { return add(Step(Kind::SilenceForever)); }
FtpScript& FtpScript::closeControl() { return add(Step(Kind::CloseControl)); }
FtpScript& FtpScript::resetControl() { return add(Step(Kind::ResetControl)); }
FtpScript& FtpScript::holdUntilReleased() { return add(Step(Kind::HoldUntilReleased)); }
FtpScript& FtpScript::startTls() { return add(Step(Kind::StartTls)); }

FtpScript& FtpScript::pasv(std::string advertisedAddress, uint16_t advertisedPort) {
  in_addr ignored{};
  // Checked while the script is built, so a bad address throws in the test's own code and not
  // later on the server thread.
  if (inet_pton(AF_INET, advertisedAddress.c_str(), &ignored) != 1)
    throw std::invalid_argument("pasv: not a dotted IPv4 address: " + advertisedAddress);
  Step step(Kind::Pasv, std::move(advertisedAddress));
  step.port = advertisedPort;
  return add(std::move(step));
}

FtpScript& FtpScript::epsv() {
  Step step(Kind::Pasv);
  // For a Pasv step the flag selects the 229 reply, which carries a port and no address.
  step.flag = true;
  return add(std::move(step));
}

FtpScript& FtpScript::acceptData(bool tls, milliseconds timeout) {
  Step step(Kind::AcceptData);
  step.flag = tls;
  step.duration = timeout;
  return add(std::move(step));
}

FtpScript& FtpScript::acceptDataWithOtherCertificate(milliseconds timeout) {
  Step step(Kind::AcceptData);
  step.flag = true;
  step.otherCertificate = true;
  step.duration = timeout;
  return add(std::move(step));
}

FtpScript& FtpScript::expectPort(std::string reply) { return add(Step(Kind::ExpectPort, std::move(reply))); }

FtpScript& FtpScript::connectData(bool tls, std::string from) {
  Step step(Kind::ConnectData, std::move(from));
  step.flag = tls;
  return add(std::move(step));
}

FtpScript& FtpScript::connectDataRefused(std::string from, milliseconds timeout) {
  Step step(Kind::ConnectDataRefused, std::move(from));
  step.duration = timeout;
  return add(std::move(step));
}

FtpScript& FtpScript::dataSend(std::string bytes) { return add(Step(Kind::DataSend, std::move(bytes))); }
FtpScript& FtpScript::dataSendUntilClosed(std::string bytes) {
  Step step(Kind::DataSend, std::move(bytes));
  step.flag = true;
  return add(std::move(step));
}

FtpScript& FtpScript::dataTrickle(std::string bytes, milliseconds every) {
  Step step(Kind::DataSend, std::move(bytes));
  step.flag = true;
  // A duration above zero is what selects the byte-by-byte mode in sendData(); with zero the bytes
  // go out in one go, as with dataSendUntilClosed().
  step.duration = every;
  return add(std::move(step));
}

FtpScript& FtpScript::dataReceiveAll(milliseconds timeout) {
  Step step(Kind::DataReceiveAll);
  step.duration = timeout;
  return add(std::move(step));
}

FtpScript& FtpScript::dataClose(bool tlsShutdown) {
  Step step(Kind::DataClose);
  step.flag = tlsShutdown;
  return add(std::move(step));
}

FtpScript& FtpScript::replyToEverything(int code, std::string text) {
  Step step(Kind::ReplyToEverything, std::move(text));
  step.code = code;
  return add(std::move(step));
}

namespace {

// How long expect and expectPort steps wait for the client to send something. The time starts anew
// whenever bytes arrive or a FEAT is answered.
constexpr milliseconds kCommandTimeout{30000};

// The flag means TLS only for the two data connection kinds; other kinds use it for something
// else, so the kind must be tested with it.
bool scriptUsesTls(const FtpScript& script) {
  for (const auto& step : script.steps())
    if (step->kind == Kind::StartTls || ((step->kind == Kind::AcceptData || step->kind == Kind::ConnectData) && step->flag))
      return true;
  return false;
}

// Only acceptData steps can ask for the other certificate, since connectData() has no such choice.
bool scriptUsesOtherCertificate(const FtpScript& script) {
  for (const auto& step : script.steps())
    if (step->kind == Kind::AcceptData && step->otherCertificate) return true;
  return false;
}

SSL_CTX* makeServerContext(const TestCertificate& cert) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx) throw std::runtime_error("SSL_CTX_new failed");
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  static const unsigned char kContext[] = "kestrel-scripted-ftp";
  // OpenSSL ties resumable sessions to this id. The -1 leaves out the string's terminating zero.
  SSL_CTX_set_session_id_context(ctx, kContext, sizeof kContext - 1);
  // Each context has its own ticket key: a session of one never resumes at
  // the other, so the other certificate is really presented.
  if (SSL_CTX_use_certificate_file(ctx, cert.certPath.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, cert.keyPath.c_str(), SSL_FILETYPE_PEM) != 1) {
    SSL_CTX_free(ctx);
    throw std::runtime_error("cannot load the test certificate into OpenSSL");
  }
  return ctx;
}

void setTimeouts(int fd) {
  // Backstop for OpenSSL's own blocking reads and writes inside a handshake;
  // stop() also shuts the socket down, which ends them at once.
  timeval tv{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  // Without this, TCP could hold small writes back and join them, and sendChunked() and the
  // trickle could lose their separate pieces.
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Returns a listening socket and stores its port, or returns -1 with nothing left open.
int listenLoopback(uint16_t* port, bool ipv6) {
  int fd = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_storage storage{};
  socklen_t length = 0;
  if (ipv6) {
    auto* address = reinterpret_cast<sockaddr_in6*>(&storage);
    address->sin6_family = AF_INET6;
    address->sin6_addr = in6addr_loopback;
    length = sizeof *address;
  } else {
    auto* address = reinterpret_cast<sockaddr_in*>(&storage);
    address->sin_family = AF_INET;
    address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof *address;
  }
  // The port in the zeroed address is 0, so the system picks a free one, and getsockname() reads
  // back which. Once listen() has succeeded a client may connect, even before anyone accepts.
  if (bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 || listen(fd, 8) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
    close(fd);
    return -1;
  }
  *port = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                     : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
  return fd;
}

// Takes the oldest queued error as the cause and empties the queue, so that leftovers are not
// blamed on a later call. The queue can be empty after a failed handshake, for instance when the
// peer just closed.
std::string sslErrorText() {
  char buffer[256];
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "no OpenSSL error";
  ERR_error_string_n(code, buffer, sizeof buffer);
  return buffer;
}

}  // namespace

// One control connection playing one script. Lives on the server thread.
class ScriptedFtpServer::Session {
 public:
  // Stopped means that the server is shutting down, which is not a script failure. For readLine(),
  // Timeout also stands for a lost connection, with the reason in mFailure.
  enum class Wait { Ready, Timeout, Stopped };

  Session(ScriptedFtpServer& server, SSL_CTX* ctx, SSL_CTX* otherCtx, int controlFd, size_t index)
      : mServer(server), mCtx(ctx), mOtherCtx(otherCtx), mControl(controlFd), mIndex(index) {}

  // Leaving the session closes all three sockets, so the client sees the end of the connection
  // here at the latest.
  ~Session() {
    closeData();
    closeSocket(mDataListen, nullptr);
    closeSocket(mControl, &mControlSsl);
  }

  // Plays the steps in order until one does not return Next. A finished script is marked before
  // drain(), so a test can go on while the connection is still open. A failed one is drained too,
  // so the client's later commands are still recorded, but it never counts as done.
  void run(const FtpScript& script) {
    size_t number = 0;
    for (const auto& step : script.steps()) {
      ++number;
      Outcome outcome = play(*step);
      // Failed and stopped steps are not counted, so waitUntilPlayed() reports only steps that
      // went through.
      if (outcome == Outcome::Next || outcome == Outcome::Done) mServer.markStepPlayed(mIndex);
      if (outcome == Outcome::Next) continue;
      if (outcome == Outcome::Failed)
        mServer.recordError("connection " + std::to_string(mIndex + 1) + " step " + std::to_string(number) +
                            " " + step->describe() + ": " + mFailure);
      if (outcome == Outcome::Done) mServer.markScriptDone();
      if (outcome != Outcome::Failed) return;
      drain();
      return;
    }
    mServer.markScriptDone();
    drain();
  }

 private:
  // Next goes on to the following step, Done ends the script as a success without draining, Failed
  // records mFailure, and Stopped ends it silently.
  enum class Outcome { Next, Done, Failed, Stopped };

  Outcome fail(std::string text) {
    mFailure = std::move(text);
    return Outcome::Failed;
  }

  Outcome play(const Step& step) {
    switch (step.kind) {
      case Kind::Send: return sendControl(step.text);
      case Kind::SendChunked: return sendChunked(step);
      case Kind::Expect: return expectCommand(step.text, step.flag);
      case Kind::Silence: return pause(step.duration) == Wait::Stopped ? Outcome::Stopped : Outcome::Next;
      case Kind::SilenceForever:
        // A negative time waits without limit, so only stop() ends this step.
        pause(milliseconds(-1));
        return Outcome::Stopped;
      case Kind::CloseControl:
        closeData();
        closeSocket(mControl, &mControlSsl);
        return Outcome::Done;
      case Kind::ResetControl: return resetControl();
      case Kind::HoldUntilReleased: return mServer.waitForRelease() ? Outcome::Next : Outcome::Stopped;
      case Kind::StartTls: return startTls();
      case Kind::Pasv: return listenForData(step);
      case Kind::AcceptData: return acceptData(step);
      case Kind::DataSend: return sendData(step);
      case Kind::DataReceiveAll: return receiveData(step.duration);
      case Kind::DataClose:
        // Sends the TLS close_notify before the socket closes. Without the flag the client sees
        // the TCP connection end with no such notice, as if the data had been cut off.
        if (mDataSsl && step.flag) SSL_shutdown(mDataSsl);
        closeData();
        return Outcome::Next;
      case Kind::ReplyToEverything: return replyToEverything(step);
      case Kind::ExpectPort: return expectPort(step.text);
      case Kind::ConnectData: return connectData(step);
      case Kind::ConnectDataRefused: return connectDataRefused(step);
    }
    return fail("unknown step");
  }

  Outcome sendControl(const std::string& bytes) {
    return writeAll(mControl, mControlSsl, bytes) ? Outcome::Next : fail("write failed");
  }

  Outcome sendChunked(const Step& step) {
    size_t offset = 0;
    for (size_t i = 0; offset < step.text.size(); ++i) {
      size_t size = i < step.chunks.size() ? step.chunks[i] : step.text.size() - offset;
      // At least one byte and at most the rest, so a size of 0 cannot loop forever. Eight bytes
      // with sizes {3, 0} go out as 3, 1 and 4.
      size = std::min(std::max<size_t>(size, 1), step.text.size() - offset);
      if (i > 0 && pause(step.duration) == Wait::Stopped) return Outcome::Stopped;
      if (!writeAll(mControl, mControlSsl, step.text.substr(offset, size))) return fail("write failed");
      offset += size;
    }
    return Outcome::Next;
  }

  // A prefix match lets "USER" accept "USER anna", and an empty prefix accepts any command. With
  // whole set, the line must be equal.
  Outcome expectCommand(const std::string& prefix, bool whole) {
    std::string line;
    // Turns off the automatic 502 just for this read when the script itself waits for FEAT;
    // otherwise readLine() would swallow the command and the step would never see it.
    mAnswersFeat = prefix.compare(0, 4, "FEAT") != 0;
    Wait wait = readLine(&line, kCommandTimeout);
    mAnswersFeat = true;
    if (wait == Wait::Stopped) return Outcome::Stopped;
    if (wait == Wait::Timeout) return fail(mFailure.empty() ? "no command line arrived" : mFailure);
    if (whole ? line != prefix : line.compare(0, prefix.size(), prefix) != 0) return fail("got \"" + line + "\"");
    return Outcome::Next;
  }

  Outcome resetControl() {
    // Lingering for zero seconds makes close() send a reset instead of an orderly end, so the
    // client gets a connection error.
    linger abortive{1, 0};
    setsockopt(mControl, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    closeSocket(mControl, &mControlSsl);
    // Later steps still run, for example on an open data connection; those that need the control
    // connection fail, as mControl is now -1.
    return Outcome::Next;
  }

  Outcome startTls() {
    // Bytes already read into mBuffer would be missing from the handshake, so early input is
    // reported as what it is and not as a confusing TLS error.
    if (!mBuffer.empty()) return fail("the client sent bytes before the TLS handshake");
    return handshake(mControl, &mControlSsl, mCtx) ? Outcome::Next : fail("TLS handshake: " + mFailure);
  }

  // pasv() and epsv(): a new data listener, and the reply that names it.
  Outcome listenForData(const Step& step) {
    // Replaces a listener that an earlier pasv() left unused.
    closeSocket(mDataListen, nullptr);
    uint16_t port = 0;
    mDataListen = listenLoopback(&port, mServer.mIpv6);
    if (mDataListen < 0) return fail("cannot listen for data");
    // From here on stop() can shut the listener down; closeSocket() takes it off the list again.
    mServer.trackFd(mDataListen);
    if (step.flag) return sendControl("229 Entering Extended Passive Mode (|||" + std::to_string(port) + "|)\r\n");
    // A port given in the script is only advertised, while the listener stays on its real one.
    // That lets a script send the client to a place where this server does not listen.
    const uint16_t shown = step.port ? step.port : port;
    std::string address = step.text;
    std::replace(address.begin(), address.end(), '.', ',');
    // The port goes out as two decimal bytes, high one first: 50000 becomes 195,80 because 195 *
    // 256 + 80 = 50000.
    return sendControl("227 Entering Passive Mode (" + address + "," + std::to_string(shown >> 8) + "," +
                       std::to_string(shown & 0xff) + ").\r\n");
  }

  Outcome acceptData(const Step& step) {
    if (mDataListen < 0) return fail("no pasv() before acceptData()");
    Wait wait = waitReadable(mDataListen, nullptr, step.duration);
    if (wait == Wait::Stopped) return Outcome::Stopped;
    if (wait == Wait::Timeout) return fail("no data connection arrived");
    // Ends the previous data connection first, since a session holds one at a time.
    closeData();
    mData = accept4(mDataListen, nullptr, nullptr, SOCK_CLOEXEC);
    // One listener serves one connection, so each acceptData() needs its own pasv() or epsv()
    // before it.
    closeSocket(mDataListen, nullptr);
    if (mData < 0) return fail("accept failed");
    setTimeouts(mData);
    mServer.trackFd(mData);
    if (step.flag && !handshake(mData, &mDataSsl, step.otherCertificate ? mOtherCtx : mCtx))
      return fail("data TLS handshake: " + mFailure);
    return Outcome::Next;
  }

  // "PORT h1,h2,h3,h4,p1,p2" or "EPRT |1|a.b.c.d|port|" / "EPRT |2|::1|port|".
  Outcome expectPort(const std::string& reply) {
    std::string line;
    Wait wait = readLine(&line, kCommandTimeout);
    if (wait == Wait::Stopped) return Outcome::Stopped;
    if (wait == Wait::Timeout) return fail(mFailure.empty() ? "no command line arrived" : mFailure);
    // Forgets the earlier address first. mActiveLength stays 0 until a command has been read
    // completely, and connectActive() takes 0 as "nothing announced".
    mActiveTarget = sockaddr_storage{};
    mActiveLength = 0;
    if (line.compare(0, 5, "PORT ") == 0) {
      unsigned f[6];
      char end = 0;
      // The extra %c catches trailing text: a clean command converts six fields, while anything
      // after the last number makes it seven and is refused.
      if (sscanf(line.c_str() + 5, "%u,%u,%u,%u,%u,%u%c", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &end) != 6)
        return fail("unreadable " + line);
      auto* address = reinterpret_cast<sockaddr_in*>(&mActiveTarget);
      address->sin_family = AF_INET;
      address->sin_addr.s_addr = htonl((f[0] << 24) | (f[1] << 16) | (f[2] << 8) | f[3]);
      // The reverse of the reply in listenForData(): "PORT 127,0,0,1,195,80" gives port 50000.
      address->sin_port = htons(static_cast<uint16_t>(f[4] * 256 + f[5]));
      mActiveLength = sizeof *address;
    } else if (line.compare(0, 5, "EPRT ") == 0 && line.size() > 6) {
      const char d = line[5];
      // The character after "EPRT " is the delimiter, whichever it is. When one search fails, the
      // next starts again at the beginning and its result means nothing, so all three must be
      // tested before use.
      const size_t a = line.find(d, 6), b = line.find(d, a + 1), c = line.find(d, b + 1);
      if (a == std::string::npos || b == std::string::npos || c == std::string::npos) return fail("unreadable " + line);
      const std::string family = line.substr(6, a - 6), host = line.substr(a + 1, b - a - 1);
      const int port = std::atoi(line.substr(b + 1, c - b - 1).c_str());
      if (family == "1") {
        auto* address = reinterpret_cast<sockaddr_in*>(&mActiveTarget);
        address->sin_family = AF_INET;
        if (inet_pton(AF_INET, host.c_str(), &address->sin_addr) != 1) return fail("unreadable " + line);
        address->sin_port = htons(static_cast<uint16_t>(port));
        mActiveLength = sizeof *address;
      } else if (family == "2") {
        auto* address = reinterpret_cast<sockaddr_in6*>(&mActiveTarget);
        address->sin6_family = AF_INET6;
        if (inet_pton(AF_INET6, host.c_str(), &address->sin6_addr) != 1) return fail("unreadable " + line);
        address->sin6_port = htons(static_cast<uint16_t>(port));
        mActiveLength = sizeof *address;
      } else {
        return fail("unknown family in " + line);
      }
    } else {
      return fail("got \"" + line + "\"");
    }
    return sendControl(reply);
  }

  bool isLoopback(const sockaddr_storage& target) const {
    if (target.ss_family == AF_INET)
      return (ntohl(reinterpret_cast<const sockaddr_in*>(&target)->sin_addr.s_addr) >> 24) == 127;
    if (target.ss_family == AF_INET6)
      return IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<const sockaddr_in6*>(&target)->sin6_addr);
    return false;
  }

  // A socket connected to the announced address, bound to `from` first when
  // it is not empty; -1 with mFailure set.
  int connectActive(const std::string& from) {
    if (mActiveLength == 0) {
      mFailure = "no expectPort() before the data connection";
      return -1;
    }
    if (!isLoopback(mActiveTarget)) {
      mFailure = "the announced address is not a loopback address";
      return -1;
    }
    int fd = socket(mActiveTarget.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      mFailure = "socket failed";
      return -1;
    }
    if (!from.empty()) {
      // The port stays 0, so the system picks the source port and only the address is fixed.
      // `from` is read as dotted IPv4.
      sockaddr_in source{};
      source.sin_family = AF_INET;
      if (inet_pton(AF_INET, from.c_str(), &source.sin_addr) != 1 ||
          bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
        close(fd);
        mFailure = "cannot bind to " + from;
        return -1;
      }
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&mActiveTarget), mActiveLength) != 0) {
      // The text is taken before close(), which may change errno.
      mFailure = std::string("connect failed: ") + strerror(errno);
      close(fd);
      return -1;
    }
    return fd;
  }

  Outcome connectData(const Step& step) {
    closeData();
    mData = connectActive(step.text);
    if (mData < 0) return fail(mFailure);
    setTimeouts(mData);
    mServer.trackFd(mData);
    if (step.flag && !handshake(mData, &mDataSsl, mCtx)) return fail("data TLS handshake: " + mFailure);
    return Outcome::Next;
  }

  // Connects to the client's announced port from another address and passes when the client drops
  // that connection. The connect itself must work; what is tested is that the client closes it
  // without sending anything.
  Outcome connectDataRefused(const Step& step) {
    int fd = connectActive(step.text);
    if (fd < 0) return fail(mFailure);
    mServer.trackFd(fd);
    // Gives the client something to take for data if it wrongly accepts this connection.
    const std::string bytes = "not from the server\r\n";
    ssize_t ignored = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    (void)ignored;
    Outcome outcome = Outcome::Next;
    for (;;) {
      Wait wait = waitReadable(fd, nullptr, step.duration);
      if (wait == Wait::Stopped) {
        outcome = Outcome::Stopped;
        break;
      }
      if (wait == Wait::Timeout) {
        outcome = fail("the client kept the connection from " + step.text + " open");
        break;
      }
      char buffer[256];
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n > 0) {
        outcome = fail("the client sent bytes to the connection from " + step.text);
        break;
      }
      // An orderly end and a reset both count as refused; only an interrupted call tries again.
      if (n == 0 || errno != EINTR) break;
    }
    mServer.untrackFd(fd);
    close(fd);
    return outcome;
  }

  Outcome sendData(const Step& step) {
    if (mData < 0) return fail("no data connection");
    if (step.duration.count() > 0) {
      // A trickle: one byte, then the pause, until the client gives up.
      for (char byte : step.text) {
        // A failed write is the expected end of a trickle, because it means that the client has
        // given up.
        if (!writeAll(mData, mDataSsl, std::string(1, byte))) return Outcome::Next;
        if (pause(step.duration) == Wait::Stopped) return Outcome::Stopped;
      }
      return Outcome::Next;
    }
    if (writeAll(mData, mDataSsl, step.text)) return Outcome::Next;
    // For dataSendUntilClosed() a client that closes early is allowed, so a broken write still
    // passes.
    return step.flag ? Outcome::Next : fail("data write failed");
  }

  // Whatever was received is recorded, however the step ends.
  Outcome receiveData(milliseconds timeout) {
    if (mData < 0) return fail("no data connection");
    std::string received;
    // A fixed deadline for the whole transfer, so a client that keeps sending slowly cannot extend
    // it.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        mServer.recordData(std::move(received));
        return fail("the client did not close the data connection in time");
      }
      Wait wait = waitReadable(mData, mDataSsl, left);
      if (wait == Wait::Stopped) {
        mServer.recordData(std::move(received));
        return Outcome::Stopped;
      }
      // Goes back to the check at the top, which handles the expired time in one place.
      if (wait == Wait::Timeout) continue;
      char buffer[16384];
      int n = readSome(mData, mDataSsl, buffer, sizeof buffer);
      // The end of the stream and a read error both finish the transfer; the test judges the
      // recorded bytes.
      if (n <= 0) break;
      received.append(buffer, static_cast<size_t>(n));
    }
    mServer.recordData(std::move(received));
    return Outcome::Next;
  }

  Outcome replyToEverything(const Step& step) {
    // Code 421 with the text "Busy" becomes "421 Busy" and a line end.
    const std::string reply = std::to_string(step.code) + " " + step.text + "\r\n";
    for (;;) {
      std::string line;
      Wait wait = readLine(&line, milliseconds(-1));
      // There is no time limit, so this means that the client left or the server is stopping. Both
      // end the script as done.
      if (wait != Wait::Ready) return Outcome::Done;
      if (!writeAll(mControl, mControlSsl, reply)) return Outcome::Done;
    }
  }

  // Keeps recording what the client sends until it goes away.
  void drain() {
    std::string line;
    // The body is empty because readLine() does the recording. The loop ends when the client
    // leaves or the server stops, and until then the server thread accepts no further connection.
    while (mControl >= 0 && readLine(&line, milliseconds(-1)) == Wait::Ready) {
    }
  }

  Wait waitReadable(int fd, SSL* ssl, milliseconds timeout) {
    // OpenSSL may have decrypted more than the last read took. Those bytes no longer show on the
    // socket, so poll() alone would wait for data that is already here.
    if (ssl && SSL_pending(ssl) > 0) return Wait::Ready;
    pollfd fds[2] = {{fd, POLLIN, 0}, {mServer.mWakeFd, POLLIN, 0}};
    for (;;) {
      int n = poll(fds, 2, static_cast<int>(timeout.count()));
      if (n < 0 && errno == EINTR) continue;
      // Tested before the socket, so stopping wins even when data is waiting. A negative timeout
      // makes poll() wait without limit.
      if (fds[1].revents) return Wait::Stopped;
      if (n == 0) return Wait::Timeout;
      return Wait::Ready;
    }
  }

  // Sleeps on the wake descriptor alone, so Ready means that the time has passed and what the
  // client sends meanwhile stays unread.
  Wait pause(milliseconds duration) {
    pollfd wake{mServer.mWakeFd, POLLIN, 0};
    for (;;) {
      int n = poll(&wake, 1, static_cast<int>(duration.count()));
      if (n < 0 && errno == EINTR) continue;
      return n > 0 ? Wait::Stopped : Wait::Ready;
    }
  }

  // Reads one line ending in "\n" ("\r\n" accepted), records it and returns
  // it without the ending. Timeout also covers the client closing.
  Wait readLine(std::string* line, milliseconds timeout) {
    mFailure.clear();
    for (;;) {
      // One read may bring several lines or part of one. Whatever follows the first line end stays
      // in mBuffer for the next call, and the socket is read only when no full line is left.
      std::string::size_type end = mBuffer.find('\n');
      if (end != std::string::npos) {
        *line = mBuffer.substr(0, end);
        mBuffer.erase(0, end + 1);
        if (!line->empty() && line->back() == '\r') line->pop_back();
        // Like most small servers, a script knows no FEAT unless it says so:
        // the client then keeps to the base commands.
        if (mAnswersFeat && *line == "FEAT") {
          if (!writeAll(mControl, mControlSsl, "502 FEAT not implemented.\r\n")) return Wait::Timeout;
          // The answered FEAT appears neither in commands() nor in waitForCommands().
          continue;
        }
        mServer.recordCommand(*line);
        return Wait::Ready;
      }
      if (mControl < 0) {
        mFailure = "the control connection is closed";
        return Wait::Timeout;
      }
      Wait wait = waitReadable(mControl, mControlSsl, timeout);
      if (wait != Wait::Ready) return wait;
      char buffer[4096];
      int n = readSome(mControl, mControlSsl, buffer, sizeof buffer);
      if (n <= 0) {
        // A read error counts as a close as well. The note comes after a possible
        // noteCloseNotify() in readSome(), so once waitForClientCloses() returns, that close's
        // notify is already counted.
        mServer.noteClientClose();
        closeSocket(mControl, &mControlSsl);
        mFailure = "the client closed the control connection";
        return Wait::Timeout;
      }
      mBuffer.append(buffer, static_cast<size_t>(n));
    }
  }

  int readSome(int fd, SSL* ssl, char* buffer, size_t size) {
    if (ssl) {
      int n = SSL_read(ssl, buffer, static_cast<int>(size));
      // Counts only a proper TLS close_notify on the control connection. SSL_get_error() looks at
      // the error queue, so it must run before the queue is cleared.
      if (n <= 0 && ssl == mControlSsl && SSL_get_error(ssl, n) == SSL_ERROR_ZERO_RETURN) mServer.noteCloseNotify();
      if (n <= 0) ERR_clear_error();
      return n;
    }
    for (;;) {
      ssize_t n = recv(fd, buffer, size, 0);
      if (n < 0 && errno == EINTR) continue;
      return static_cast<int>(n);
    }
  }

  bool writeAll(int fd, SSL* ssl, const std::string& bytes) {
    // Covers steps that write after the control connection was closed.
    if (fd < 0) return false;
    size_t offset = 0;
    while (offset < bytes.size()) {
      if (ssl) {
        // May take part of the bytes, hence the offset. Empty input never gets here and counts as
        // written.
        int n = SSL_write(ssl, bytes.data() + offset, static_cast<int>(bytes.size() - offset));
        if (n <= 0) {
          ERR_clear_error();
          return false;
        }
        offset += static_cast<size_t>(n);
      } else {
        // MSG_NOSIGNAL turns a write to a closed connection into an error; OpenSSL's writes rely
        // on the ignored SIGPIPE instead.
        ssize_t n = ::send(fd, bytes.data() + offset, bytes.size() - offset, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        offset += static_cast<size_t>(n);
      }
    }
    return true;
  }

  bool handshake(int fd, SSL** ssl, SSL_CTX* ctx) {
    // The contexts are made only when some script asks for TLS, so a missing one shows up here as
    // a failed step.
    if (!ctx) {
      mFailure = "no TLS context";
      return false;
    }
    *ssl = SSL_new(ctx);
    SSL_set_fd(*ssl, fd);
    // The SSL object is already stored in *ssl, so after a failure closeSocket() still finds and
    // frees it.
    if (SSL_accept(*ssl) != 1) {
      mFailure = sslErrorText();
      return false;
    }
    return true;
  }

  void closeData() { closeSocket(mData, &mDataSsl); }

  // Closing twice does nothing, as both handles are reset. SSL_free() sends no close_notify, so
  // only dataClose() with its flag ends TLS politely.
  void closeSocket(int& fd, SSL** ssl) {
    if (ssl && *ssl) {
      SSL_free(*ssl);
      *ssl = nullptr;
    }
    if (fd >= 0) {
      // Must come before close(): the number could be reused at once, and stop() would then shut
      // down a stranger's socket.
      mServer.untrackFd(fd);
      close(fd);
      fd = -1;
    }
  }

  ScriptedFtpServer& mServer;
  SSL_CTX* mCtx;
  SSL_CTX* mOtherCtx;
  int mControl;
  SSL* mControlSsl = nullptr;
  int mDataListen = -1;
  int mData = -1;
  SSL* mDataSsl = nullptr;
  sockaddr_storage mActiveTarget{};  // the last PORT/EPRT's address
  socklen_t mActiveLength = 0;
  size_t mIndex;
  std::string mBuffer;
  bool mAnswersFeat = true;  // an unexpected FEAT gets 502 and is not a step
  std::string mFailure;
};

ScriptedFtpServer::ScriptedFtpServer(FtpScript script)
    : ScriptedFtpServer(std::vector<FtpScript>{std::move(script)}) {}

ScriptedFtpServer::ScriptedFtpServer(std::vector<FtpScript> scriptsPerConnection, Loopback loopback)
    : mScripts(std::move(scriptsPerConnection)), mIpv6(loopback == Loopback::kIpv6), mStepsPlayed(mScripts.size(), 0) {
  // OpenSSL writes to sockets with write(2); a client that is gone must not
  // kill the test process.
  signal(SIGPIPE, SIG_IGN);
  // Contexts are built before the thread starts, so a bad certificate throws to the test.
  bool tls = std::any_of(mScripts.begin(), mScripts.end(), scriptUsesTls);
  if (tls) mCtx = makeServerContext(testCertificate());
  if (std::any_of(mScripts.begin(), mScripts.end(), scriptUsesOtherCertificate))
    mOtherCtx = makeServerContext(otherTestCertificate());
  mListenFd = listenLoopback(&mPort, mIpv6);
  mWakeFd = eventfd(0, EFD_CLOEXEC);
  if (mListenFd < 0 || mWakeFd < 0) {
    if (mListenFd >= 0) close(mListenFd);
    if (mWakeFd >= 0) close(mWakeFd);
    if (mCtx) SSL_CTX_free(mCtx);
    if (mOtherCtx) SSL_CTX_free(mOtherCtx);
    throw std::runtime_error(std::string("scripted FTP server cannot listen on ") + (mIpv6 ? "::1" : "127.0.0.1"));
  }
  // Started last, because serve() uses the listener, the wake descriptor and the contexts at once.
  mThread = std::thread([this] { serve(); });
}

ScriptedFtpServer::~ScriptedFtpServer() { stop(); }

// Runs once, however often it is called. The lock is released before the join, since the thread
// needs it to untrack sockets and finish; descriptors and contexts go only after the join, when no
// session uses them.
void ScriptedFtpServer::stop() {
  std::call_once(mStopOnce, [this] {
    {
      std::lock_guard<std::mutex> lock(mMutex);
      mStopping = true;
      // Nobody reads the eventfd, so it stays readable and every later poll sees the stop too.
      uint64_t one = 1;
      ssize_t ignored = write(mWakeFd, &one, sizeof one);
      (void)ignored;
      // A thread inside OpenSSL's handshake or a blocking write does not see
      // the eventfd; shutting its sockets down wakes it.
      for (int fd : mActiveFds) shutdown(fd, SHUT_RDWR);
    }
    mChanged.notify_all();  // a hold step waits on it
    if (mThread.joinable()) mThread.join();
    close(mListenFd);
    close(mWakeFd);
    if (mCtx) SSL_CTX_free(mCtx);
    mCtx = nullptr;
    if (mOtherCtx) SSL_CTX_free(mOtherCtx);
    mOtherCtx = nullptr;
    mChanged.notify_all();
  });
}

void ScriptedFtpServer::serve() {
  for (;;) {
    pollfd fds[2] = {{mListenFd, POLLIN, 0}, {mWakeFd, POLLIN, 0}};
    int n = poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || fds[1].revents) return;
    int fd = accept4(mListenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    size_t index;
    {
      std::lock_guard<std::mutex> lock(mMutex);
      // The order of acceptance picks the script. Connections beyond the last script are counted
      // as well, then closed at once.
      index = static_cast<size_t>(mConnections++);
    }
    mChanged.notify_all();
    if (index >= mScripts.size()) {
      close(fd);
      continue;
    }
    setTimeouts(fd);
    trackFd(fd);
    // The session takes over the socket and closes it when the loop body ends, so connections
    // never overlap.
    Session session(*this, mCtx, mOtherCtx, fd, index);
    session.run(mScripts[index]);
  }
}

void ScriptedFtpServer::trackFd(int fd) {
  std::lock_guard<std::mutex> lock(mMutex);
  mActiveFds.push_back(fd);
  // Covers a socket opened just after stop() went through the list, which would otherwise miss its
  // shutdown.
  if (mStopping) shutdown(fd, SHUT_RDWR);
}

void ScriptedFtpServer::untrackFd(int fd) {
  std::lock_guard<std::mutex> lock(mMutex);
  mActiveFds.erase(std::remove(mActiveFds.begin(), mActiveFds.end(), fd), mActiveFds.end());
}

void ScriptedFtpServer::recordCommand(const std::string& line) {
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mCommands.push_back(line);
  }
  // Waiters test their condition under the mutex, so notifying after it is released loses no
  // wake-up.
  mChanged.notify_all();
}

void ScriptedFtpServer::recordError(const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mErrors.push_back(text);
  }
  mChanged.notify_all();
}

void ScriptedFtpServer::recordData(std::string bytes) {
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mReceivedData.push_back(std::move(bytes));
  }
  mChanged.notify_all();
}

void ScriptedFtpServer::markScriptDone() {
  {
    std::lock_guard<std::mutex> lock(mMutex);
    ++mScriptsDone;
  }
  mChanged.notify_all();
}

void ScriptedFtpServer::noteClientClose() {
  {
    std::lock_guard<std::mutex> lock(mMutex);
    ++mClientCloses;
  }
  mChanged.notify_all();
}

void ScriptedFtpServer::markStepPlayed(size_t connection) {
  {
    std::lock_guard<std::mutex> lock(mMutex);
    ++mStepsPlayed[connection];
  }
  mChanged.notify_all();
}

void ScriptedFtpServer::noteCloseNotify() {
  std::lock_guard<std::mutex> lock(mMutex);
  ++mCloseNotifies;
}

int ScriptedFtpServer::closeNotifiesReceived() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mCloseNotifies;
}

bool ScriptedFtpServer::waitForClientCloses(int count, milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mMutex);
  return mChanged.wait_for(lock, timeout, [&] { return mClientCloses >= count; });
}

std::vector<std::string> ScriptedFtpServer::commands() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mCommands;
}

std::vector<std::string> ScriptedFtpServer::receivedData() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mReceivedData;
}

std::vector<std::string> ScriptedFtpServer::errors() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mErrors;
}

int ScriptedFtpServer::connectionsAccepted() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mConnections;
}

bool ScriptedFtpServer::allScriptsDone() const {
  std::lock_guard<std::mutex> lock(mMutex);
  // Compares with the number of scripts, so a script whose connection never came, or that failed,
  // keeps this false.
  return mScriptsDone >= mScripts.size();
}

void ScriptedFtpServer::release() {
  {
    std::lock_guard<std::mutex> lock(mMutex);
    ++mReleases;
  }
  mChanged.notify_all();
}

bool ScriptedFtpServer::waitForRelease() {
  std::unique_lock<std::mutex> lock(mMutex);
  // Releases are counted, so one given before the script reaches its hold is not lost, and each
  // lets exactly one hold pass. Stopping takes priority over a release.
  mChanged.wait(lock, [&] { return mReleases > 0 || mStopping; });
  if (mStopping) return false;
  --mReleases;
  return true;
}

// Counts the commands of all connections together, including those recorded while draining.
bool ScriptedFtpServer::waitForCommands(size_t count, milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mMutex);
  return mChanged.wait_for(lock, timeout, [&] { return mCommands.size() >= count; });
}

bool ScriptedFtpServer::waitUntilScriptsDone(milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mMutex);
  return mChanged.wait_for(lock, timeout, [&] { return mScriptsDone >= mScripts.size(); });
}


bool ScriptedFtpServer::waitUntilPlayed(size_t connection, size_t steps, milliseconds timeout) const {
  if (connection >= mScripts.size()) return false;
  const size_t all = mScripts[connection].steps().size();
  // Zero, or more steps than the script has, means all of them. Connections count from 0. A script
  // ending in silenceForever() never has all its steps played, so name a smaller number there.
  const size_t wanted = steps == 0 || steps > all ? all : steps;
  std::unique_lock<std::mutex> lock(mMutex);
  return mChanged.wait_for(lock, timeout, [&] { return mStepsPlayed[connection] >= wanted; });
}

}  // namespace kestrel::test
