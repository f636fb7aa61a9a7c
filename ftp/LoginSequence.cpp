#include "ftp/LoginSequence.h"

#include <utility>

namespace {

using Kind = LoginAction::Kind;

std::string replyLine(int code, const std::string& text) { return std::to_string(code) + " " + text; }

LoginAction fail(std::string why) {
  LoginAction a;
  a.kind = Kind::fail;
  a.note = std::move(why);
  return a;
}

}  // namespace

const char* loginStepName(LoginStep step) {
  switch (step) {
    case LoginStep::greeting: return "the greeting";
    case LoginStep::auth: return "AUTH";
    case LoginStep::user: return "USER";
    case LoginStep::pass: return "PASS";
    case LoginStep::pbsz: return "PBSZ";
    case LoginStep::prot: return "PROT";
    case LoginStep::pwd: return "PWD";
    case LoginStep::done: return "done";
    case LoginStep::failed: return "failed";
  }
  return "the login";
}

const char* loginActionName(LoginAction::Kind kind) {
  switch (kind) {
    case Kind::send_line: return "send line";
    case Kind::start_tls: return "start TLS";
    case Kind::send_user: return "send user";
    case Kind::send_password: return "send password";
    case Kind::send_pwd: return "send PWD";
    case Kind::done: return "done";
    case Kind::fail: return "fail";
    case Kind::wait: return "wait";
  }
  return "?";
}

void LoginSequence::begin(TlsMode tls) {
  mTls = tls;
  mStep = LoginStep::greeting;
  mBasePath.clear();
}

LoginAction LoginSequence::send(LoginStep step, Kind kind, std::string command) {
  mStep = step;
  LoginAction a;
  a.kind = kind;
  a.command = std::move(command);
  return a;
}

LoginAction LoginSequence::tlsStarted() { return send(LoginStep::user, Kind::send_user); }

LoginAction LoginSequence::accepted() {
  // Every type that protects data says so with "PROT P": vsftpd refuses
  // implicit-TLS data connections without it, and proftpd after "AUTH SSL"
  // sends RETR data with sendfile(), in the clear, into the TLS connection.
  SessionSettings settings;
  settings.tls = mTls;
  if (!settings.protectsData()) return send(LoginStep::pwd, Kind::send_pwd);
  return send(LoginStep::pbsz, Kind::send_line, "PBSZ 0");
}

LoginAction LoginSequence::onReply(int code, const std::string& text) {
  if (mStep == LoginStep::pwd) return pwdReply(code, text);
  // A preliminary reply (120: ready in a while) is followed by the real one.
  if (code >= 100 && code < 200) return LoginAction();
  const LoginStep step = mStep;
  switch (step) {
    case LoginStep::greeting: {
      if (code != 220) break;
      SessionSettings settings;
      settings.tls = mTls;
      if (settings.usesAuth()) return send(LoginStep::auth, Kind::send_line, mTls == TlsMode::kAuthSsl ? "AUTH SSL" : "AUTH TLS");
      return send(LoginStep::user, Kind::send_user);
    }
    case LoginStep::auth:
      if (code == 234) return send(LoginStep::auth, Kind::start_tls);
      // Nothing of the login may follow in the clear, whatever the reply
      // promises (a 331 would have the password sent at once).
      mStep = LoginStep::failed;
      return fail("the server refused TLS: " + replyLine(code, text));
    case LoginStep::user:
      if (code == 331) return send(LoginStep::pass, Kind::send_password);
      if (code == 230 || code == 232) return accepted();
      break;
    case LoginStep::pass:
      if (code == 230 || code == 202) return accepted();
      break;
    case LoginStep::pbsz:
      if (code != 200) break;
      return send(LoginStep::prot, Kind::send_line, "PROT P");
    case LoginStep::prot:
      if (code != 200) break;
      return send(LoginStep::pwd, Kind::send_pwd);
    case LoginStep::pwd:
    case LoginStep::done:
    case LoginStep::failed:
      break;
  }
  // 332 (account), 4xx, 5xx, or a reply that does not answer this step: the
  // login has not reached its end and must not count as connected.
  mStep = LoginStep::failed;
  return fail("the server answered " + replyLine(code, text) + " to " + loginStepName(step));
}

LoginAction LoginSequence::pwdReply(int code, const std::string& text) {
  if (code < 200) return LoginAction();
  LoginAction a;
  a.kind = Kind::done;
  mBasePath.clear();
  if (code == 257) {
    size_t open = text.find('"');
    if (open != std::string::npos) {
      size_t close = text.find('"', open + 1);
      mBasePath = text.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
    }
  } else {
    a.note = "CommandChannel: the server did not name its directory: " + replyLine(code, text);
  }
  mStep = LoginStep::done;
  return a;
}
