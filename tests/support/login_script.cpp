/*
 * Scripts the server's side of a plain login as one chain on the caller's script, so that further
 * steps can follow on the returned reference.
 */
#include "tests/support/login_script.h"

namespace kestrel::test {

FtpScript& addLogin(FtpScript& script, const std::string& home, const std::string& banner) {
  return script.send(banner)
      .respond("USER", "331 Password please\r\n")
      .respond("PASS", "230 Logged in\r\n")
      .respond("PWD", "257 \"" + home + "\" is the current directory\r\n");
}

FtpScript loginScript(const std::string& home, const std::string& banner) {
  FtpScript script;
  addLogin(script, home, banner);
  return script;
}

}  // namespace kestrel::test
