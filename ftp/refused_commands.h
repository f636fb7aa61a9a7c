// Commands the user may not send on a session's control connection (typed
// with "quote", or given to run after each login): they open a data
// connection the session knows nothing of, or change what the session
// relies on (login, TLS, directory, transfer type, a pending rename or
// restart, how the server's names, listings and replies read), or carry a
// command past this check.
#pragma once

#include <string>

namespace refused_commands {

// True when the command line's first word is one of them; `why` then says
// why, in a few words ("it opens a data connection").
bool refused(const std::string& command, const char*& why);

}  // namespace refused_commands
