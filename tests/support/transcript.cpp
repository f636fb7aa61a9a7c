/*
 * Derives both halves of a conversation test from one table: the script the server plays and the
 * commands the client should send. Both leave out the greeting's empty command, so script and
 * expectation stay in step. sentAsWritten() compares those commands with the recorded ones and
 * lays out both lists when they differ.
 */
#include "tests/support/transcript.h"

#include <algorithm>
#include <iomanip>
#include <sstream>

namespace kestrel::test {

FtpScript Transcript::script() const {
  FtpScript script;
  for (const Turn& turn : mTurns) {
    if (turn.command != kGreeting) script.expectLine(turn.command);
    script.send(turn.reply);
    // TLS starts after the reply has been queued, so the client still reads that reply in clear.
    if (turn.then == Then::kStartTls) script.startTls();
  }
  return script;
}

std::vector<std::string> Transcript::commands() const {
  std::vector<std::string> commands;
  for (const Turn& turn : mTurns)
    if (turn.command != kGreeting) commands.push_back(turn.command);
  return commands;
}

::testing::AssertionResult sentAsWritten(const Transcript& transcript, const std::vector<std::string>& sent) {
  const std::vector<std::string> written = transcript.commands();
  if (sent == written) return ::testing::AssertionSuccess();
  // Quoted, so that a line end or a NUL in a command shows.
  auto shownAt = [](const std::vector<std::string>& list, size_t i) {
    // A missing command shows as a bare dash, while an empty one shows as a pair of quotes.
    return i < list.size() ? ::testing::PrintToString(list[i]) : std::string("-");
  };
  const size_t rows = std::max(written.size(), sent.size());
  size_t width = std::string("written").size();
  for (size_t i = 0; i < rows; ++i) width = std::max(width, shownAt(written, i).size());
  std::ostringstream shown;
  shown << "the client's commands are not the transcript's:\n    " << std::left << std::setw(static_cast<int>(width))
        << "written" << "   sent\n";
  bool marked = false;
  for (size_t i = 0; i < rows; ++i) {
    // Running past the end of either list counts as a difference: with two commands written and
    // three sent, equal so far, the third row is marked.
    const bool first = !marked && (i >= written.size() || i >= sent.size() || written[i] != sent[i]);
    marked = marked || first;
    shown << (first ? "  > " : "    ") << std::setw(static_cast<int>(width)) << shownAt(written, i) << "   "
          << shownAt(sent, i) << "\n";
  }
  return ::testing::AssertionFailure() << shown.str();
}

}  // namespace kestrel::test
