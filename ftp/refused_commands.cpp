#include "ftp/refused_commands.h"

#include <cctype>
#include <initializer_list>

namespace refused_commands {

bool refused(const std::string& command, const char*& why) {
  static const struct {
    std::initializer_list<const char*> words;
    const char* why;
  } kRefused[] = {
      {{"PASV", "EPSV", "LPSV", "PORT", "EPRT", "LPRT", "LIST", "NLST", "MLSD", "RETR", "STOR", "APPE", "STOU"},
       "it opens a data connection"},
      {{"USER", "PASS", "ACCT", "REIN", "AUTH", "ADAT", "PBSZ", "PROT", "CCC", "CWD", "CDUP", "XCWD", "XCUP", "TYPE",
        "MODE", "STRU", "REST", "RNFR", "QUIT"},
       "it changes the state the session keeps"},
      // OPTS UTF8 switches the names' encoding, OPTS MLST the facts the
      // listing parser reads; LANG the language (and with it the encoding)
      // of replies; HOST the server the login goes to.
      {{"OPTS", "LANG", "HOST"}, "it changes how the session reads the server"},
      // Their argument is a protected command the session cannot read.
      {{"MIC", "CONF", "ENC"}, "it carries another command"},
  };
  // Some servers split a command at tabs too.
  std::string word = command.substr(0, command.find_first_of(" \t"));
  for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const auto& group : kRefused)
    for (const char* refused : group.words)
      if (word == refused) {
        why = group.why;
        return true;
      }
  return false;
}

}  // namespace refused_commands
