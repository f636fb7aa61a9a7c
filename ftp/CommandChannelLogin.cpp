// The login: greeting, AUTH and the TLS handshake, USER/PASS, PBSZ/PROT, PWD.
#include "ftp/CommandChannel.h"

#include "base/CTCCallbacks.h"
#include "base/TimeLimits.h"
#include "ftp/CommandArgument.h"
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

}  // namespace

void CommandChannel::loginFailed(const std::string& why) {
  reportError("CommandChannel::handle_login: login failed: " + why);
  mState = ChannelState::failed;
  mBarrierCount = 0;
  closeConnection();
}

bool CommandChannel::sendUser() {
  getLog() << "USER " << mSettings.user << endDebug;
  if (!sendLine("USER ", mSettings.user)) {
    loginFailed("the user name cannot be sent");
    return false;
  }
  return true;
}

void CommandChannel::sendPwd() {
  getLog().log("CommandChannel::LOGGED IN!");
  mState = ChannelState::logging_in;
  getLog().log("PWD");
  sendRaw("PWD\r\n");
}

bool CommandChannel::handle_login(int code, const std::string& text) {
  getLog() << "CommandChannel::handle_login: " << code << endDebug;
  TlsMode type = mSettings.tls;
  if (code == 220 && mSettings.usesAuth()) {
    const char* command = type == TlsMode::kAuthSsl ? "AUTH SSL\r\n" : "AUTH TLS\r\n";
    getLog().debug(std::string(command, 8));
    if (!sendRaw(command)) return false;
    return true;
  }
  if (code == 220 || code == 234) {
    mProtectPending = true;
    if (code == 234 && mSettings.usesAuth()) {
      ACE_Time_Value limit = ftp_limits::connectTimeout();
      if (peer().startSSL(&limit) != 0) {
        loginFailed("the TLS handshake with the server failed");
        return false;
      }
      if (!mCertificateCheck(peer().ssl())) {
        loginFailed("the server certificate was not accepted");
        return false;
      }
    }
    return sendUser();
  }
  if (code == 331) {
    std::string password = mSettings.password;
    if (password.empty() && (!mCallbacks || !mCallbacks->askPassword(password))) {
      loginFailed("no password given");
      return false;
    }
    mSettings.password = password;
    if (!argumentIsSafe("PASS", password)) {
      loginFailed("the password cannot be sent");
      return false;
    }
    if (!sendRaw("PASS " + password + "\r\n")) return false;
    getLog().log("PASS *******");
    return true;
  }
  if (code == 230) {
    if (asksProtection(type) && mProtectPending) {
      getLog().debug("PBSZ 0");
      return sendRaw("PBSZ 0\r\n");
    }
    sendPwd();
    return true;
  }
  if (code == 200) {
    if (asksProtection(type) && mProtectPending) {
      getLog().debug("PROT P");
      mProtectPending = false;
      return sendRaw("PROT P\r\n");
    }
    sendPwd();
    return true;
  }
  // A preliminary reply (120: ready in a while) is followed by the real one.
  if (code >= 100 && code < 200) return true;
  // 332 (account), 4xx, 5xx, or anything else: the login has not reached
  // its end and must not count as connected.
  loginFailed("the server answered " + replyLine(code, text));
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
