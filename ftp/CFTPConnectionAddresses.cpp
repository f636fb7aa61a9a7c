// The TCP connect of the control connection: every address of the server's
// name in turn, within one time limit for them all. Through a proxy the
// addresses are the proxy's, and the server's name is never looked up here:
// a tunnelling proxy resolves it, a USER@HOST proxy hears it in "USER".
#include <cerrno>
#include <chrono>
#include <cstring>

#include "wire/ftp_limits.h"
#include "ftp/CFTPConnection.h"
#include "ftp/server_addresses.h"
#include "log/CLog.h"
#include "log/CTCLog.h"

namespace {

ACE_Time_Value toTimeValue(std::chrono::steady_clock::duration duration) {
  const auto micro = std::chrono::duration_cast<std::chrono::microseconds>(duration).count();
  return ACE_Time_Value(static_cast<time_t>(micro / 1000000), static_cast<suseconds_t>(micro % 1000000));
}

std::chrono::steady_clock::duration toDuration(const ACE_Time_Value& value) {
  return std::chrono::seconds(value.sec()) + std::chrono::microseconds(value.usec());
}

// Less than this is no time to try another address in. The connector's own
// clock ends a timed-out attempt up to a few milliseconds before ours does:
// without this, the next address got those and, on a fast link, sometimes
// connected after the limit had in fact passed.
constexpr std::chrono::milliseconds kShortestAttempt{50};

}  // namespace

CommandChannel* CFTPConnection::newControlChannel(const SessionSettings& settings) {
  CommandChannel* channel = new CommandChannel(mReactor);
  mChannel.reset(channel);
  mTypeInForce.clear();
  channel->setConnection(settings);
  channel->setCallbacks(mCallbacks);
  channel->setEndRequest(&mEndRequest);
  channel->setDataContext(mControlContext.get());
  if (mActiveFromNowOn) channel->useActiveFromNowOn();
  channel->peer().initialise_SSL_Context(mControlContext.get());
  channel->peer().setExpectedHost(serverIdentityOf(settings).host);
  if (settings.tls != TlsMode::kImplicit) channel->peer().useSSL() = false;
  return channel;
}

bool CFTPConnection::reachServer(const SessionSettings& settings) {
  CLog& log = getLog();
  const ProxySettings& proxy = settings.proxy;
  const std::string host = proxy.configured() ? server_addresses::withoutBrackets(proxy.host) : settings.host;
  const uint16_t port = proxy.configured() ? proxy.effectivePort() : settings.port;
  // What the failure lines name: the proxy when there is one, as the user
  // must fix it there.
  const std::string named = proxy.configured() ? proxy.describe() : settings.host;
  std::string error;
  const std::vector<ACE_INET_Addr> addresses = server_addresses::resolve(host, port, error);
  log << "CFTPConnection.connect,setAddr:" << (addresses.empty() ? -1 : 0) << endDebug;
  if (addresses.empty()) {
    const std::string text = "CFTPConnection.connect: cannot resolve the host name " +
                             (proxy.configured() ? "of " + named : host) + ": " + error;
    log.log(text);
    logError(text);
    mLastResult = proxy.configured() ? ExchangeResult::proxy("through " + named + ": its name cannot be resolved: " + error)
                                     : ExchangeResult::closed();
    return false;
  }
  if (proxy.tunnels()) {
    log << "CFTPConnection.connect: connecting to " << settings.host << ":" << settings.port << " through "
        << named << endLog;
  } else if (proxy.configured()) {
    log << "CFTPConnection.connect: logging in to " << settings.host << ":" << settings.port << " through "
        << named << endLog;
    if (settings.tls != TlsMode::kNone)
      log << "CFTPConnection.connect: the TLS peer is the FTP proxy: its certificate is checked against the name "
          << serverIdentityOf(settings).host << ", not " << settings.host << endLog;
  }
  mConnector.connector().tunnelThrough(proxy, settings.host, settings.port);
  // The user waits for the server, not for each of its addresses: a name
  // with many dead ones must not multiply the wait.
  const auto deadline = std::chrono::steady_clock::now() + toDuration(ftp_limits::connectTimeout());
  bool timedOut = false;
  bool tlsFailed = false;
  std::string reasons;
  std::string proxyReason;  // the last attempt's, without the address
  for (size_t i = 0; i < addresses.size(); ++i) {
    const std::string where = server_addresses::describe(addresses[i]);
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left < kShortestAttempt) {
      log << "CFTPConnection.connect: no time left to try " << where << endLog;
      timedOut = true;
      break;
    }
    ACE_Synch_Options options(ACE_Synch_Options::USE_TIMEOUT, toTimeValue(left));
    CommandChannel* channel = newControlChannel(settings);
    if (mConnector.connect(channel, addresses[i], options) != -1) {
      mServerAddr = addresses[i];
      if (addresses.size() > 1) log << "CFTPConnection.connect: connected to " << where << endLog;
      return true;
    }
    const int failure = errno;
    // With TLS from the first byte the TCP connect may have worked and the
    // handshake failed, which leaves no error number: that server answered.
    const std::string tlsFailure = channel->peer().tlsFailure();
    mChannel.reset();
    // The proxy took the connection and then said no (or went quiet): it
    // would say the same at its other addresses.
    const std::string tunnelFailure = mConnector.connector().tunnelFailure();
    if (!tunnelFailure.empty()) {
      timedOut = mConnector.connector().tunnelOutcome() == proxy_tunnel::Outcome::kTimedOut;
      reasons = where + ": " + tunnelFailure;
      proxyReason = tunnelFailure;
      break;
    }
    if (!tlsFailure.empty()) {
      tlsFailed = true;
      reasons = where + ": " + tlsFailure;
      break;
    }
    timedOut = failure == ETIME || failure == ETIMEDOUT;
    const std::string reason = timedOut ? std::string("timed out") : std::strerror(failure);
    log << "CFTPConnection.connect,connect: -1" << endDebug;
    if (i + 1 < addresses.size()) log << "CFTPConnection.connect: " << where << ": " << reason << endLog;
    reasons = where + ": " + reason;
    proxyReason = reasons;
  }
  const std::string text = "CFTPConnection.connect: cannot connect to " + named +
                           (addresses.size() > 1 ? " (" + std::to_string(addresses.size()) + " addresses tried)" : "") +
                           ": " + (timedOut && reasons.empty() ? std::string("timed out") : reasons);
  log.log(text);
  logError(text);
  if (proxy.configured() && !tlsFailed)
    mLastResult = ExchangeResult::proxy("through " + named + ": " + (proxyReason.empty() ? std::string("timed out") : proxyReason));
  else
    mLastResult = tlsFailed ? ExchangeResult::tls() : timedOut ? ExchangeResult::timedOut() : ExchangeResult::closed();
  return false;
}
