#include "host/command_line.h"

#include <map>

namespace {

const std::map<std::string, size_t>& arity() {
  static const std::map<std::string, size_t> table = {
      {"ls", 1}, {"get", 2},  {"put", 2},  {"mkdir", 1},      {"rmdir", 1},
      {"rm", 1}, {"mv", 2},   {"exec", 2}, {"disconnect", 1}, {"show", 1},
      {"touch", 2},
  };
  return table;
}

bool takesOverwrite(const std::string& name) { return name == "get" || name == "put" || name == "mv"; }
bool takesResume(const std::string& name) { return name == "get" || name == "put"; }

}  // namespace

std::string usage() {
  return "usage: kestrel [--plugin FILE] [--overwrite] [--echo] [COMMAND ARGS...]...\n"
         "commands:\n"
         "  ls PATH                 list a directory (/ is the plugin's root)\n"
         "  get [--overwrite|--resume] REMOTE LOCAL\n"
         "  put [--overwrite|--resume] LOCAL REMOTE\n"
         "                          --resume continues a shorter target from its end\n"
         "  mkdir PATH | rmdir PATH | rm PATH\n"
         "  mv [--overwrite] OLD NEW\n"
         "  exec PATH VERB          e.g. exec /A/f.txt \"chmod 644\"\n"
         "  disconnect PATH\n"
         "  touch PATH TIME         sets the server's time of a file (TIME in UTC: 2026-12-01T10:19:00)\n"
         "  show /NAME              a connection's settings and options (no password)\n"
         "A PATH may also be an address, ftp://, ftps:// or ftpes://user@host[:port]/path,\n"
         "opened with the password from KESTREL_PASSWORD or a prompt.\n"
         "Without commands, one command per line is read from standard input;\n"
         "--echo shows each of its lines (comments too) before it runs.\n";
}

// Commands follow each other without a separator, so the argument count alone decides where the
// next one begins: "mkdir /a put f /a/f" gives mkdir with one argument, then put with two.
// Commands parsed before an error stay in the list.
bool parseCommands(const std::vector<std::string>& words, size_t start, std::vector<Command>& commands,
                   std::string& error) {
  size_t i = start;
  while (i < words.size()) {
    Command command;
    command.name = words[i++];
    auto found = arity().find(command.name);
    if (found == arity().end()) {
      error = "unknown command '" + command.name + "'";
      return false;
    }
    // Flags count only between the name and the first argument. The first word that is not a flag
    // of this command ends the loop and becomes an argument.
    for (; i < words.size(); ++i) {
      if (takesOverwrite(command.name) && words[i] == "--overwrite")
        command.overwrite = true;
      else if (takesResume(command.name) && words[i] == "--resume")
        command.resume = true;
      else
        break;
    }
    // i never passes words.size(), so this unsigned subtraction cannot wrap.
    if (words.size() - i < found->second) {
      error = command.name + " needs " + std::to_string(found->second) + " argument(s)";
      return false;
    }
    command.args.assign(words.begin() + static_cast<long>(i), words.begin() + static_cast<long>(i + found->second));
    i += found->second;
    commands.push_back(command);
  }
  return true;
}

bool parseArguments(const std::vector<std::string>& args, Invocation& invocation, std::string& error) {
  size_t i = 0;
  // The first word without a leading "--" starts the commands.
  for (; i < args.size() && args[i].compare(0, 2, "--") == 0; ++i) {
    if (args[i] == "--plugin") {
      if (i + 1 >= args.size()) {
        error = "--plugin needs a file";
        return false;
      }
      // The file name is taken as it stands, even if it begins with "--".
      invocation.pluginPath = args[++i];
    } else if (args[i] == "--overwrite") {
      invocation.overwrite = true;
    } else if (args[i] == "--echo") {
      invocation.echo = true;
    } else if (args[i] == "--help") {
      invocation.help = true;
    } else {
      error = "unknown option '" + args[i] + "'";
      return false;
    }
  }
  return parseCommands(args, i, invocation.commands, error);
}

bool splitWords(const std::string& line, std::vector<std::string>& words, std::string& error) {
  std::string word;
  bool inWord = false;
  char quote = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quote) {
      if (c == quote)
        quote = 0;
      else
        word += c;
    } else if (c == '"' || c == '\'') {
      quote = c;
      // Set at the opening quote, so that "" yields an empty word instead of none.
      inWord = true;
    } else if (c == '\\' && i + 1 < line.size()) {
      // Reached only outside quotes; inside them a backslash is an ordinary character. One at the
      // very end of the line has nothing to escape and is kept.
      word += line[++i];
      inWord = true;
    } else if (c == '#' && !inWord) {
      // Only a # at the start of a word begins a comment, so a#b stays one word.
      break;
    } else if (c == ' ' || c == '\t') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (quote) {
    error = "unterminated quote";
    return false;
  }
  if (inWord) words.push_back(word);
  return true;
}
