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

// The common end of a login that cannot go on. The failure is noted before the connection is
// closed, the order handle_input and handleReply also keep, so that the result tells why this side
// gave up.
void CommandChannel::loginFailed(const std::string& why, ExchangeResult failure) {
  reportError("CommandChannel::handle_login: login failed: " + why);
  noteFailure(std::move(failure));
  mLogin.failed();
  setState(ChannelState::failed);
  mExchange.barrierCount = 0;
  closeConnection();
}

bool CommandChannel::sendLoginLine(const std::string& command) {
  getLog().debug(command);
  if (!sendLine(command, "")) {
    // A channel that is already closed gets no second failure report; the caller just sees false.
    if (!mClosed) loginFailed("the login cannot be sent", ExchangeResult::notSent());
    return false;
  }
  return true;
}

bool CommandChannel::sendUser() {
  const std::string user = mSettings.loginUser();
  getLog() << "USER " << user << endDebug;
  if (!sendLine("USER ", user)) {
    if (!mClosed) loginFailed("the login cannot be sent", ExchangeResult::notSent());
    return false;
  }
  return true;
}

void CommandChannel::sendPwd() {
  getLog().log("CommandChannel::LOGGED IN!");
  // From here replies go to handle_logging_in, so the state has to change before the answer to PWD
  // can be dispatched.
  setState(ChannelState::logging_in);
  getLog().log("PWD");
  sendRaw("PWD\r\n");
}

// The order matters: no leftover clear text, then the handshake, then the certificate check.
// answerLogin asks for the next step only after true, so no later login command goes to a server
// whose certificate was refused.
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
  // SSL_get1_peer_certificate hands out a reference of its own, which controlCertificate takes
  // over.
  mData.controlCertificate.reset(SSL_get1_peer_certificate(peer().ssl()));
  return true;
}

bool CommandChannel::sendPassword() {
  std::string password = mSettings.password;
  if (password.empty() && (!mCallbacks || !mCallbacks->askPassword(password))) {
    // Only a user who was asked can have cancelled; a worker thread, or a
    // host without the request callback, just has no password to send.
    const bool asked = mCallbacks && CTCCallbacks::mayPrompt() && CTCCallbacks::canRequest();
    if (asked) loginFailed("the user cancelled the password prompt", ExchangeResult::cancelled());
    else loginFailed("no password is stored, and none can be asked for here", ExchangeResult::notSent());
    return false;
  }
  // A typed password is kept, so a further login with these settings finds it and does not prompt
  // again.
  mSettings.password = password;
  // The line is put together here and goes out through sendRaw, so the argument has to be checked
  // first. sendLoginLine would not do, as it logs the whole command.
  if (!argumentIsSafe("PASS", password)) {
    loginFailed("the password cannot be sent", ExchangeResult::notSent());
    return false;
  }
  if (!sendRaw("PASS " + password + "\r\n")) return false;
  getLog().log("PASS *******");
  return true;
}

// Feeds one reply to mLogin and carries out the action it gives back. True means another reply is
// expected; false ends this part of the exchange, after success as well as failure, and makes
// handle_output call countDown().
bool CommandChannel::answerLogin(int code, const std::string& text) {
  const LoginStep before = mLogin.step();
  LoginAction action = mLogin.onReply(code, text);
  if (mLogin.step() != before)
    getLog() << "CommandChannel: login " << loginStepName(before) << " -> " << loginStepName(mLogin.step())
             << endDebug;
  // Only start_tls goes round again: no reply follows a handshake, so tlsStarted() supplies the
  // next action at once.
  for (;;) {
    switch (action.kind) {
      case LoginAction::Kind::wait: return true;
      case LoginAction::Kind::send_line: return sendLoginLine(action.command);
      case LoginAction::Kind::start_tls:
        if (!startControlTls()) return false;
        action = mLogin.tlsStarted();
        continue;
      case LoginAction::Kind::send_user:
        // With implicit TLS the certificate is fetched here, since this path to USER need not pass
        // through startControlTls.
        if (mSettings.tls == TlsMode::kImplicit)
          mData.controlCertificate.reset(SSL_get1_peer_certificate(peer().ssl()));
        return sendUser();
      case LoginAction::Kind::send_password: return sendPassword();
      case LoginAction::Kind::send_pwd: sendPwd(); return true;
      case LoginAction::Kind::done:
        if (!action.note.empty()) getLog().log(action.note);
        setState(ChannelState::logged_in);
        // False although the login succeeded: nothing more is awaited.
        return false;
      case LoginAction::Kind::fail:
        // The refusing reply becomes the result, so a 530 to PASS reads "reply 530 ..." in
        // toString().
        loginFailed(action.note, ExchangeResult::reply(code, text));
        return false;
    }
    return false;
  }
}

bool CommandChannel::handle_login(int code, const std::string& text) {
  getLog() << "CommandChannel::handle_login: " << code << endDebug;
  return answerLogin(code, text);
}

bool CommandChannel::handle_logging_in(int code, const std::string& text) {
  getLog() << "CommandChannel::handle_logging_in: " << code << endDebug;
  return answerLogin(code, text);
}

// A reply in this state belongs to no login step, so it is only logged and counted as final.
bool CommandChannel::handle_logged_in(int code, const std::string&) {
  getLog() << "CommandChannel::handle_logged_in: " << code << endDebug;
  return false;
}
