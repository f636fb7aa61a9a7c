// kestrel-dialog: shows one dialog for the plugin and exits.
//
// Reads one request from standard input, shows the dialog it names, writes
// the answer to standard output. Exit status 0 with an answer; 2 for a
// request it cannot read. Nothing of the request is ever printed elsewhere.
#include <unistd.h>

#include <ace/Init_ACE.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/descriptor_io.h"
#include "ui/dialog_protocol.h"
#include "ui/wx/WxApplicationWrapper.h"
#include "ui/wx/helper_dialogs.h"

namespace {

constexpr size_t kMaxRequest = 64u << 20;

}  // namespace

int main() {
  // The answer gets a descriptor of its own; whatever the toolkit prints to
  // standard output goes to standard error instead of into the answer.
  int answerFd = dup(STDOUT_FILENO);
  if (answerFd < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) return 2;

  std::string text;
  std::optional<dialog::Request> request;
  if (!platform::readAll(STDIN_FILENO, text, kMaxRequest) || !(request = dialog::decodeRequest(text))) {
    std::fputs("kestrel-dialog: no valid request on standard input\n", stderr);
    return 2;
  }
  text.clear();

  ACE::init();
  WxApplicationWrapper& host = *WxApplicationWrapper::getInstance();
  dialog::Answer answer;
  if (!host.isReady())
    answer.outcome = dialog::Outcome::Unavailable;
  else if (request->certificate)
    answer = runCertificateDialog(host, *request->certificate);
  else
    answer = runConnectionsDialog(host, *request->connections);
  host.cleanUp();

  bool written = platform::writeAll(answerFd, dialog::encodeAnswer(answer));
  close(answerFd);
  ACE::fini();
  return written ? 0 : 1;
}
