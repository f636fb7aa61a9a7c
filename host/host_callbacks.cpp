#include "host/host_callbacks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/terminal.h"
#include "host/display_text.h"

namespace callbacks {
namespace {

bool gBarShown = false;
std::vector<std::string>* gCapturedDetails = nullptr;  // captureDetails()
const std::string* gAddress = nullptr;                 // answerAddress()
std::string gLastProgressSource;
int gLastPercent = -1;

void copyAnswer(const std::string& value, char* answer, int maxLength) {
  if (!answer || maxLength < 0) return;
  // The plugin's buffer holds maxLength characters and a terminator.
  const size_t length = value.size() < size_t(maxLength) ? value.size() : size_t(maxLength);
  std::memcpy(answer, value.data(), length);
  answer[length] = '\0';
}

// An answer read from a script shows after its question, as typed answers
// do on a terminal; a password never shows.
void showScriptedAnswer(const std::string& shown) {
  if (terminal::inputIsTerminal()) return;
  std::fprintf(stderr, "%s\n", shown.c_str());
  std::fflush(stderr);
}

bool isYes(const std::string& reply) {
  return reply == "y" || reply == "Y" || reply == "yes" || reply == "Yes" || reply == "YES";
}

}  // namespace

const char* messageTypeName(int msgType) {
  switch (msgType) {
    case host::kMsgConnect: return "connect";
    case host::kMsgDisconnect: return "disconnect";
    case host::kMsgDetails: return "details";
    case host::kMsgTransferComplete: return "transfer complete";
    case host::kMsgConnectComplete: return "connect complete";
    case host::kMsgImportantError: return "error";
    case host::kMsgOperationComplete: return "operation complete";
    default: return "message";
  }
}

void finishProgress() {
  if (gBarShown) std::fputc('\n', stderr);
  gBarShown = false;
  gLastPercent = -1;
  gLastProgressSource.clear();
}

void captureDetails(std::vector<std::string>* lines) { gCapturedDetails = lines; }

void answerAddress(const std::string* address) { gAddress = address; }

void logMessage(int, int msgType, char* text) {
  finishProgress();
  // Server replies arrive with their own line ends; one per message here.
  std::string line = text ? text : "";
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (gCapturedDetails && msgType == host::kMsgDetails) {
    gCapturedDetails->push_back(line);
    return;
  }
  std::fprintf(stderr, "[%s] %s\n", messageTypeName(msgType),
               display::shown(line, terminal::errorIsTerminal()).c_str());
  std::fflush(stderr);
}

int progress(int, char* source, char* target, int percent) {
  const std::string from = display::shown(source ? source : "", terminal::errorIsTerminal());
  const std::string to = display::shown(target ? target : "", terminal::errorIsTerminal());
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  if (terminal::errorIsTerminal()) {
    constexpr int kWidth = 30;
    const int filled = percent * kWidth / 100;
    std::fprintf(stderr, "\r[%s%s] %3d%% %s -> %s", std::string(filled, '#').c_str(),
                 std::string(kWidth - filled, ' ').c_str(), percent, from.c_str(), to.c_str());
    gBarShown = true;
  } else if (from != gLastProgressSource || (percent != gLastPercent && (percent / 10 != gLastPercent / 10 || percent == 100))) {
    // One line per tenth of the file in a log, not one per percent.
    std::fprintf(stderr, "progress %d%% %s -> %s\n", percent, from.c_str(), to.c_str());
  }
  gLastPercent = percent;
  gLastProgressSource = from;
  std::fflush(stderr);
  return terminal::interrupted() ? 1 : 0;
}

int request(int, int requestType, char* title, char* text, char* answer, int maxLength) {
  finishProgress();
  const std::string heading = display::shown(title ? title : "", terminal::errorIsTerminal());
  const std::string question = display::shown(text ? text : "", terminal::errorIsTerminal(), true);
  std::string reply;
  switch (requestType) {
    case host::kRequestPassword:
      if (const char* fromEnvironment = gAddress ? std::getenv("KESTREL_PASSWORD") : nullptr) {
        copyAnswer(fromEnvironment, answer, maxLength);
        return 1;
      }
      std::fprintf(stderr, "%s: %s ", heading.c_str(), question.c_str());
      std::fflush(stderr);
      if (!terminal::readSecret(reply)) return 0;
      showScriptedAnswer("(read from standard input)");
      copyAnswer(reply, answer, maxLength);
      return 1;
    case host::kRequestMsgOk:
      std::fprintf(stderr, "%s\n%s\n", heading.c_str(), question.c_str());
      return 1;
    case host::kRequestMsgYesNo:
    case host::kRequestMsgOkCancel:
      std::fprintf(stderr, "%s\n%s\n[y/N] ", heading.c_str(), question.c_str());
      std::fflush(stderr);
      if (!terminal::readLine(reply)) return 0;
      showScriptedAnswer(reply);
      return isYes(reply) ? 1 : 0;
    case host::kRequestUrl:
      // An address given on the command line is not asked for again.
      if (gAddress) {
        copyAnswer(*gAddress, answer, maxLength);
        return 1;
      }
      [[fallthrough]];
    default: {
      // The buffer comes prefilled; an empty reply keeps that value.
      const std::string prefilled = answer ? answer : "";
      std::fprintf(stderr, "%s: %s [%s] ", heading.c_str(), question.c_str(),
                   display::shown(prefilled, terminal::errorIsTerminal()).c_str());
      std::fflush(stderr);
      if (!terminal::readLine(reply)) return 0;
      showScriptedAnswer(reply);
      copyAnswer(reply.empty() ? prefilled : reply, answer, maxLength);
      return 1;
    }
  }
}

}  // namespace callbacks
