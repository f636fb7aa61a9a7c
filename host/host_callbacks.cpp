#include "host/host_callbacks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/terminal.h"
#include "host/display_text.h"
#include "host/plugin_text.h"
#include "platform/utf16.h"

namespace callbacks {
namespace {

bool gBarShown = false;
std::vector<std::string>* gCapturedDetails = nullptr;  // captureDetails()
const std::string* gAddress = nullptr;                 // answerAddress()
std::string gLastProgressSource;
int gLastPercent = -1;

// Cuts the value to maxLength bytes and always terminates it, so the buffer must have room for
// maxLength + 1. A null buffer or negative length leaves everything untouched.
void copyAnswer(const std::string& value, char* answer, int maxLength) {
  if (!answer || maxLength < 0) return;
  // The plugin's buffer holds maxLength characters and a terminator.
  const size_t length = value.size() < size_t(maxLength) ? value.size() : size_t(maxLength);
  std::memcpy(answer, value.data(), length);
  answer[length] = '\0';
}

void copyAnswer(const std::string& value, host::WideChar* answer, int maxLength) {
  if (!answer || maxLength < 0) return;
  utf16::copyTerminated(utf16::fromUtf8(value), host::asUtf16(answer), static_cast<size_t>(maxLength) + 1);
}

// The plugin's text in the host's (UTF-8).
std::string textOf(const char* text) { return plugin_text::fromNarrow(text ? text : ""); }
std::string textOf(const host::WideChar* text) {
  std::string utf8;
  // A lone surrogate shows as nothing rather than as another text.
  if (text) utf16::toUtf8(host::asUtf16(text), utf8);
  return utf8;
}

// An answer read from a script shows after its question, as typed answers
// do on a terminal; a password never shows.
void showScriptedAnswer(const std::string& shown) {
  if (terminal::inputIsTerminal()) return;
  terminal::print(stderr, "%s\n", shown.c_str());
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

// Also forgets the last source and percentage, so that the next progress call for a named source
// prints a line in a log even if its percentage has not moved.
void finishProgress() {
  if (gBarShown) std::fputc('\n', stderr);
  gBarShown = false;
  gLastPercent = -1;
  gLastProgressSource.clear();
}

void captureDetails(std::vector<std::string>* lines) { gCapturedDetails = lines; }

void answerAddress(const std::string* address) { gAddress = address; }

namespace {

void logLine(int msgType, std::string line) {
  finishProgress();
  // Server replies arrive with their own line ends; one per message here.
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (gCapturedDetails && msgType == host::kMsgDetails) {
    gCapturedDetails->push_back(line);
    return;
  }
  terminal::print(stderr, "[%s] %s\n", messageTypeName(msgType),
                  display::shown(line, terminal::errorIsTerminal()).c_str());
  std::fflush(stderr);
}

int progressLine(const std::string& source, const std::string& target, int percent) {
  const std::string from = display::shown(source, terminal::errorIsTerminal());
  const std::string to = display::shown(target, terminal::errorIsTerminal());
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  if (terminal::errorIsTerminal()) {
    constexpr int kWidth = 30;
    const int filled = percent * kWidth / 100;
    terminal::print(stderr, "\r[%s%s] %3d%% %s -> %s", std::string(filled, '#').c_str(),
                    std::string(kWidth - filled, ' ').c_str(), percent, from.c_str(), to.c_str());
    gBarShown = true;
  } else if (from != gLastProgressSource || (percent != gLastPercent && (percent / 10 != gLastPercent / 10 || percent == 100))) {
    // One line per tenth of the file in a log, not one per percent.
    terminal::print(stderr, "progress %d%% %s -> %s\n", percent, from.c_str(), to.c_str());
  }
  gLastPercent = percent;
  gLastProgressSource = from;
  std::fflush(stderr);
  return terminal::interrupted() ? 1 : 0;
}

// `answer` comes in prefilled and goes out as the reply.
int ask(int requestType, const std::string& title, const std::string& text, std::string& answer) {
  finishProgress();
  const std::string heading = display::shown(title, terminal::errorIsTerminal());
  const std::string question = display::shown(text, terminal::errorIsTerminal(), true);
  std::string reply;
  switch (requestType) {
    case host::kRequestPassword:
      // Only while an address given on the command line is being opened.
      if (const char* fromEnvironment = gAddress ? std::getenv("KESTREL_PASSWORD") : nullptr) {
        answer = fromEnvironment;
        return 1;
      }
      terminal::print(stderr, "%s: %s ", heading.c_str(), question.c_str());
      std::fflush(stderr);
      if (!terminal::readSecret(reply)) return 0;
      showScriptedAnswer("(read from standard input)");
      answer = reply;
      return 1;
    case host::kRequestMsgOk:
      terminal::print(stderr, "%s\n%s\n", heading.c_str(), question.c_str());
      return 1;
    case host::kRequestMsgYesNo:
    case host::kRequestMsgOkCancel:
      terminal::print(stderr, "%s\n%s\n[y/N] ", heading.c_str(), question.c_str());
      std::fflush(stderr);
      if (!terminal::readLine(reply)) return 0;
      showScriptedAnswer(reply);
      return isYes(reply) ? 1 : 0;
    case host::kRequestUrl:
      // An address given on the command line is not asked for again.
      if (gAddress) {
        answer = *gAddress;
        return 1;
      }
      [[fallthrough]];
    default: {
      // The buffer comes prefilled; an empty reply keeps that value.
      terminal::print(stderr, "%s: %s [%s] ", heading.c_str(), question.c_str(),
                      display::shown(answer, terminal::errorIsTerminal()).c_str());
      std::fflush(stderr);
      if (!terminal::readLine(reply)) return 0;
      showScriptedAnswer(reply);
      if (!reply.empty()) answer = reply;
      return 1;
    }
  }
}

// Only a reply that was given is written back: a question of yes or no
// leaves the buffer as it is.
bool writesAnswer(int requestType) {
  return requestType != host::kRequestMsgOk && requestType != host::kRequestMsgYesNo &&
         requestType != host::kRequestMsgOkCancel;
}

}  // namespace

void logMessage(int, int msgType, char* text) { logLine(msgType, textOf(text)); }
void logMessageW(int, int msgType, host::WideChar* text) { logLine(msgType, textOf(text)); }

int progress(int, char* source, char* target, int percent) {
  return progressLine(textOf(source), textOf(target), percent);
}
int progressW(int, host::WideChar* source, host::WideChar* target, int percent) {
  return progressLine(textOf(source), textOf(target), percent);
}

int request(int, int requestType, char* title, char* text, char* answer, int maxLength) {
  std::string reply = textOf(answer);
  const int result = ask(requestType, textOf(title), textOf(text), reply);
  if (result != 1 || !writesAnswer(requestType)) return result;
  std::string narrow;
  if (!plugin_text::toNarrow(reply, narrow)) {
    terminal::print(stderr, "kestrel: the answer cannot be written in this system's code page\n");
    return 0;
  }
  copyAnswer(narrow, answer, maxLength);
  return 1;
}
int requestW(int, int requestType, host::WideChar* title, host::WideChar* text, host::WideChar* answer, int maxLength) {
  std::string reply = textOf(answer);
  const int result = ask(requestType, textOf(title), textOf(text), reply);
  if (result == 1 && writesAnswer(requestType)) copyAnswer(reply, answer, maxLength);
  return result;
}

}  // namespace callbacks
