// The user's side of the host: the terminal when there is one, standard
// input otherwise (scripts, tests).
#pragma once

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

namespace terminal {

// The program's arguments in the host's text (UTF-8): on Windows read from
// the wide command line, since its 8-bit form loses what the code page
// does not hold.
std::vector<std::string> arguments(int argc, char** argv);

bool inputIsTerminal();
bool errorIsTerminal();
bool outputIsTerminal();

// printf for the host's text (UTF-8) on standard output or error: a Windows
// console is given it as UTF-16, so that it shows every character; a file or
// a pipe gets the UTF-8 bytes.
void print(std::FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

// One line from standard input without its line end; false at its end. On
// Windows a console's line arrives in UTF-8 like a script's.
bool readLine(std::string& line);
// A line typed without echo when standard input is a terminal.
bool readSecret(std::string& line);

// Ctrl-C asks the running transfer to stop; a second one ends the program.
void installInterruptHandler();
bool interrupted();
void clearInterrupt();

}  // namespace terminal
