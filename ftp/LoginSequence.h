// The steps of the login on a new control connection, and what each reply
// asks of the channel next: greeting, AUTH (and the TLS handshake), USER,
// PASS, PBSZ and PROT for the types that protect data, PWD. No socket: the
// channel sends, starts TLS and asks for the password.
//
// Each step takes exactly the replies that answer its own command and moves
// on; anything else fails the login, so no step is ever sent twice and a
// reply meant for another step (or another connection) is never obeyed.
#pragma once

#include <string>

#include "ftp/SessionSettings.h"

enum class LoginStep { greeting, auth, user, pass, pbsz, prot, pwd, done, failed };

// "the greeting", "AUTH", "USER", ...: the reply a step awaits, for log lines.
const char* loginStepName(LoginStep step);

struct LoginAction {
  enum class Kind {
    send_line,      // `command` (no argument)
    start_tls,      // the 234: TLS on the control connection, then tlsStarted()
    send_user,      // "USER" with the session's user name
    send_password,  // "PASS", asking the user when no password is stored
    send_pwd,       // the login has been accepted: "PWD"
    done,           // the login is complete (basePath())
    fail,           // `why`; the deciding reply is the one just handled
    wait,           // a preliminary reply: the real one follows
  };

  Kind kind = Kind::wait;
  std::string command;
  // fail: why, for the host log; done: a line for the log, or empty.
  std::string note;
};

const char* loginActionName(LoginAction::Kind kind);

class LoginSequence {
 public:
  // The greeting is awaited.
  void begin(TlsMode tls);
  LoginAction onReply(int code, const std::string& text);
  // The control connection is protected: "USER".
  LoginAction tlsStarted();

  LoginStep step() const { return mStep; }
  // The reply to "PWD" came: the connection may be used.
  bool completed() const { return mStep == LoginStep::done; }
  // The directory the server named in its reply to "PWD" ("" when none).
  const std::string& basePath() const { return mBasePath; }
  // Something other than a reply ended the login (TLS, a send, no password).
  void failed() { mStep = LoginStep::failed; }

 private:
  LoginAction accepted();
  LoginAction send(LoginStep step, LoginAction::Kind kind, std::string command = std::string());
  LoginAction pwdReply(int code, const std::string& text);

  TlsMode mTls = TlsMode::kNone;
  LoginStep mStep = LoginStep::greeting;
  std::string mBasePath;
};
