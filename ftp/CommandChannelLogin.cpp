// The login: greeting, AUTH and the TLS handshake, USER/PASS, PBSZ/PROT, PWD.
#include "ftp/CommandChannel.h"

#include <utility>

#include "base/CTCCallbacks.h"
#include "wire/ftp_limits.h"
#include "ftp/command_argument.h"
#include "ftp/error_report.h"
#include "log/CLog.h"

using error_report::replyLine;
using error_report::reportError;

namespace {

// Every type that protects data says so with "PROT P": vsftpd refuses
// implicit-TLS data connections without it, and proftpd after "AUTH SSL"
// sends RETR data with sendfile(), in the clear, into the TLS connection.
bool asksProtection(TlsMode type) {
  return type == TlsMode::kAuthTlsSecure || type == TlsMode::kImplicit || type == TlsMode::kAuthSsl;
}

const char* loginStepName(CommandChannel::LoginStep step) {
  switch (step) {
    case CommandChannel::LoginStep::greeting: return "the greeting";
    case CommandChannel::LoginStep::auth: return "AUTH";
    case CommandChannel::LoginStep::user: return "USER";
    case CommandChannel::LoginStep::pass: return "PASS";
    case CommandChannel::LoginStep::pbsz: return "PBSZ";
    case CommandChannel::LoginStep::prot: return "PROT";
    case CommandChannel::LoginStep::pwd: return "PWD";
  }
  return "the login";
}

}  // namespace

void CommandChannel::loginFailed(const std::string& why, ExchangeResult failure) {
  reportError("CommandChannel::handle_login: login failed: " + why);
  noteFailure(std::move(failure));
  mState = ChannelState::failed;
  mBarrierCount = 0;
  closeConnection();
}

bool CommandChannel::sendLoginStep(LoginStep step, const std::string& command, const std::string& argument) {
  mLoginStep = step;
  if (!sendLine(command, argument)) {
    if (!mClosed) loginFailed("the login cannot be sent", ExchangeResult::notSent());
    return false;
  }
  return true;
}

bool CommandChannel::sendUser() {
  getLog() << "USER " << mSettings.user << endDebug;
  return sendLoginStep(LoginStep::user, "USER ", mSettings.user);
}

void CommandChannel::sendPwd() {
  getLog().log("CommandChannel::LOGGED IN!");
  mState = ChannelState::logging_in;
  mLoginStep = LoginStep::pwd;
  getLog().log("PWD");
  sendRaw("PWD\r\n");
}

bool CommandChannel::loggedIn() {
  if (!asksProtection(mSettings.tls)) {
    sendPwd();
    return true;
  }
  getLog().debug("PBSZ 0");
  return sendLoginStep(LoginStep::pbsz, "PBSZ 0", "");
}

bool CommandChannel::startControlTls() {
  // Whatever came in the clear behind the 234 would be taken as if the
  // server had sent it over TLS: someone on the path may have put it there.
  if (!msg_queue()->is_empty() || mReader.holdsInput()) {
    loginFailed("the server sent more after its 234 reply, before the TLS handshake", ExchangeResult::tls());
    return false;
  }
  ACE_Time_Value limit = ftp_limits::connectTimeout();
  if (peer().startSSL(&limit) != 0) {
    loginFailed("the TLS handshake with the server failed", ExchangeResult::tls());
    return false;
  }
  if (!mCertificateCheck(peer().ssl(), serverIdentityOf(mSettings))) {
    loginFailed("the server certificate was not accepted", ExchangeResult::tls());
    return false;
  }
  mControlCertificate.reset(SSL_get1_peer_certificate(peer().ssl()));
  return sendUser();
}

bool CommandChannel::sendPassword() {
  std::string password = mSettings.password;
  if (password.empty() && (!mCallbacks || !mCallbacks->askPassword(password))) {
    loginFailed("no password given", ExchangeResult::cancelled());
    return false;
  }
  mSettings.password = password;
  mLoginStep = LoginStep::pass;
  if (!argumentIsSafe("PASS", password)) {
    loginFailed("the password cannot be sent", ExchangeResult::notSent());
    return false;
  }
  if (!sendRaw("PASS " + password + "\r\n")) return false;
  getLog().log("PASS *******");
  return true;
}

// Each step of the login takes exactly the replies that answer its own
// command and moves on to the next step; anything else fails the login, so
// no step is ever sent twice and a reply meant for another step (or another
// connection) is never obeyed.
bool CommandChannel::handle_login(int code, const std::string& text) {
  getLog() << "CommandChannel::handle_login: " << code << endDebug;
  // A preliminary reply (120: ready in a while) is followed by the real one.
  if (code >= 100 && code < 200) return true;
  const std::string reply = replyLine(code, text);
  switch (mLoginStep) {
    case LoginStep::greeting:
      if (code != 220) break;
      if (mSettings.usesAuth()) {
        const char* command = mSettings.tls == TlsMode::kAuthSsl ? "AUTH SSL" : "AUTH TLS";
        getLog().debug(command);
        return sendLoginStep(LoginStep::auth, command, "");
      }
      if (mSettings.tls == TlsMode::kImplicit) mControlCertificate.reset(SSL_get1_peer_certificate(peer().ssl()));
      return sendUser();
    case LoginStep::auth:
      if (code == 234) return startControlTls();
      // Nothing of the login may follow in the clear, whatever the reply
      // promises (a 331 would have the password sent at once).
      loginFailed("the server refused TLS: " + reply, ExchangeResult::reply(code, text));
      return false;
    case LoginStep::user:
      if (code == 331) return sendPassword();
      if (code == 230 || code == 232) return loggedIn();
      break;
    case LoginStep::pass:
      if (code == 230 || code == 202) return loggedIn();
      break;
    case LoginStep::pbsz:
      if (code != 200) break;
      getLog().debug("PROT P");
      return sendLoginStep(LoginStep::prot, "PROT P", "");
    case LoginStep::prot:
      if (code != 200) break;
      sendPwd();
      return true;
    case LoginStep::pwd:
      break;
  }
  // 332 (account), 4xx, 5xx, or a reply that does not answer this step: the
  // login has not reached its end and must not count as connected.
  loginFailed("the server answered " + reply + " to " + loginStepName(mLoginStep), ExchangeResult::reply(code, text));
  return false;
}

bool CommandChannel::handle_logging_in(int code, const std::string& text) {
  getLog() << "CommandChannel::handle_logging_in: " << code << endDebug;
  if (code < 200) return true;
  if (code == 257) {
    mBasePath.clear();
    size_t open = text.find('"');
    if (open != std::string::npos) {
      size_t close = text.find('"', open + 1);
      mBasePath = text.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
    }
  } else {
    getLog().log("CommandChannel: the server did not name its directory: " + replyLine(code, text));
  }
  mLoginCompleted = true;
  mState = ChannelState::logged_in;
  return false;
}

bool CommandChannel::handle_logged_in(int code, const std::string&) {
  getLog() << "CommandChannel::handle_logged_in: " << code << endDebug;
  return false;
}
