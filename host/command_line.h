// The host's commands, from the command line or from a script.
//
//   ls PATH | get REMOTE LOCAL | put LOCAL REMOTE | mkdir PATH | rmdir PATH
//   rm PATH | mv OLD NEW | exec PATH VERB | disconnect PATH | show /NAME
//
// get, put and mv take --overwrite before their arguments; get and put also
// --resume (continue a shorter target from its end). A PATH, REMOTE, OLD or
// NEW may also be an address (ftp://user@host/path), which the runner opens.
#pragma once

#include <string>
#include <vector>

struct Command {
  std::string name;
  std::vector<std::string> args;
  bool overwrite = false;
  bool resume = false;
};

struct Invocation {
  std::string pluginPath;  // empty: kestrel.wfx beside the program
  bool overwrite = false;  // --overwrite before the first command
  bool echo = false;       // --echo: show each script line before it runs
  bool help = false;
  std::vector<Command> commands;  // empty: read a script from standard input
};

// False with error set for an unknown option or command, or missing
// arguments.
bool parseArguments(const std::vector<std::string>& args, Invocation& invocation, std::string& error);

// Splits one script line into words: blanks separate, "..." and '...' quote,
// \ escapes the next character, # starts a comment outside quotes.
bool splitWords(const std::string& line, std::vector<std::string>& words, std::string& error);

// Reads commands from words (one line or the whole command line).
bool parseCommands(const std::vector<std::string>& words, size_t start, std::vector<Command>& commands,
                   std::string& error);

std::string usage();
