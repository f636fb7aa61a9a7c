// The user's side of the host: the terminal when there is one, standard
// input otherwise (scripts, tests).
#pragma once

#include <atomic>
#include <string>

namespace terminal {

bool inputIsTerminal();
bool errorIsTerminal();
bool outputIsTerminal();

// One line from standard input without its line end; false at its end.
bool readLine(std::string& line);
// A line typed without echo when standard input is a terminal.
bool readSecret(std::string& line);

// Ctrl-C asks the running transfer to stop; a second one ends the program.
void installInterruptHandler();
bool interrupted();
void clearInterrupt();

}  // namespace terminal
