// A control-connection conversation written as one table, the way curl's
// test cases keep the server's replies and the client's expected commands
// in one file: each turn is the whole command line the client must send and
// what the server answers to it.
//
//   const Transcript talk = {
//       {kGreeting, "220 ready\r\n"},
//       {"AUTH TLS", "234 Proceed\r\n", Then::kStartTls},
//       {"USER kestrel", "331 pw\r\n"},
//   };
//   ScriptedFtpServer server(talk.script());
//   ...
//   EXPECT_TRUE(sentAsWritten(talk, server.commands()));
//
// A FEAT the table does not name gets the scripted server's own 502 and is
// not one of the commands (see ScriptedFtpServer).
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "tests/support/scripted_ftp_server.h"

namespace kestrel::test {

// The command of the turn in which the server speaks first.
constexpr const char kGreeting[] = "";

class Transcript {
 public:
  // What the server does after the reply of a turn.
  enum class Then { kNothing, kStartTls };
  struct Turn {
    std::string command;  // the whole line, without its end; kGreeting for none
    std::string reply;
    Then then = Then::kNothing;
  };

  Transcript(std::initializer_list<Turn> turns) : mTurns(turns) {}

  // The script that plays the table: each command expected exactly as
  // written (another line fails the step), then its reply.
  FtpScript script() const;
  // Every command of the table, in order.
  std::vector<std::string> commands() const;

 private:
  std::vector<Turn> mTurns;
};

using Then = Transcript::Then;

// Success when the client sent exactly the table's commands, in order;
// otherwise both lists side by side, the first difference marked.
::testing::AssertionResult sentAsWritten(const Transcript& transcript, const std::vector<std::string>& sent);

}  // namespace kestrel::test
