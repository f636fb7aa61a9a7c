// Runs a fixed command line of the fixtures' own making through /bin/sh.
// Never pass text that came from a peer: the line is interpreted by the shell.
#pragma once

#include <string>

namespace kestrel::test {

struct ShellResult {
  int exitCode = -1;   // -1 when the command did not exit normally
  std::string output;  // its standard output
};

// Runs `command`, writing `input` to its standard input, and collects its
// standard output; standard error goes where the test's goes.
ShellResult runShell(const std::string& command, const std::string& input = "");

// Quotes `text` for use as one word in a shell command line.
std::string shellQuote(const std::string& text);

}  // namespace kestrel::test
