// The commands of one reply each: CWD, MKD, RMD, DELE, SITE, TYPE, SIZE and
// the two of a rename.
#include "ftp/CommandChannel.h"

#include "ftp/error_report.h"
#include "log/CLog.h"

using error_report::replyLine;
using error_report::reportError;

// Only sends the command and returns. The server's answer is judged later in
// handle_directory_change, so true means sent, not changed.
bool CommandChannel::changeDirectory(const std::string& path) {
  beginExchange(ChannelState::directory_change);
  if (!sendLine("CWD ", path)) {
    setState(ChannelState::logged_in);
    // No reply will come for a line that was not sent, so the exchange is marked ended here.
    mExchange.ended = true;
    return false;
  }
  getLog().log("CWD " + path);
  return true;
}

// Returns true while a further reply is still due and false once the exchange is over.
bool CommandChannel::handle_directory_change(int code, const std::string& text) {
  getLog() << "CommandChannel::handle_directory_change: " << code << endDebug;
  // A 1xx reply is preliminary: the state stays directory_change so that the final reply comes
  // back here.
  if (code < 200) return true;
  // Any 2xx will do, unlike in handle_simple_command: 200 and 250 both succeed, while 550 is noted
  // and reported as a failure.
  if (code >= 200 && code < 300) {
    mExchange.result = ExchangeResult::ok(code, text);
  } else {
    noteFailure(ExchangeResult::reply(code, text));
    reportError("CommandChannel: the server refused to change to the directory: " + replyLine(code, text));
  }
  setState(ChannelState::logged_in);
  return false;
}

// Starts a command whose success is one exact code, kept in mExchange for handle_simple_command to
// compare when the reply arrives.
bool CommandChannel::simpleCommand(const std::string& command, const std::string& argument, int expectedCode) {
  mExchange.expectedCode = expectedCode;
  beginExchange(ChannelState::simple_command);
  getLog() << "CommandChannel::simpleCommand(" << command << argument << ")" << endDebug;
  if (!sendLine(command, argument)) {
    setState(ChannelState::logged_in);
    mExchange.ended = true;
    return false;
  }
  return true;
}

bool CommandChannel::handle_simple_command(int code, const std::string& text) {
  getLog() << "CommandChannel::handle_simple_command: " << code << endDebug;
  // With 257 expected for MKD, even a 250 is noted as a failure. The failure goes into the result
  // only; no error is reported here.
  if (code == mExchange.expectedCode) {
    mExchange.result = ExchangeResult::ok(code, text);
    // FEAT lists what the server offers on the lines of its reply.
    mExchange.result.setLines(mReader.lastReplyLines());
  } else {
    noteFailure(ExchangeResult::reply(code, text));
  }
  setState(ChannelState::logged_in);
  return false;
}

// Like simpleCommand, but for a RemoteName: the log shows leaf(), the server gets serverLeaf().
// Sharing the simple_command state brings the reply to handle_simple_command.
bool CommandChannel::namedCommand(const std::string& command, const RemoteName& name, int expectedCode) {
  mExchange.expectedCode = expectedCode;
  beginExchange(ChannelState::simple_command);
  getLog() << "CommandChannel::simpleCommand(" << command << name.leaf() << ")" << endDebug;
  if (!name.sendable()) noteFailure(ExchangeResult::notSent());
  // The first test short-circuits, so a name that cannot be sent never reaches the connection and
  // its notSent result stands.
  if (!name.sendable() || !sendServerLine(command, name.serverLeaf())) {
    setState(ChannelState::logged_in);
    mExchange.ended = true;
    return false;
  }
  return true;
}

bool CommandChannel::makeDirectory(const RemoteName& name) {
  getLog().log("MKD " + name.leaf());
  return namedCommand("MKD ", name, 257);
}

bool CommandChannel::removeDirectory(const RemoteName& name) {
  getLog().log("RMD " + name.leaf());
  return namedCommand("RMD ", name, 250);
}

bool CommandChannel::deleteFile(const RemoteName& name) {
  getLog().log("DELE " + name.leaf());
  return namedCommand("DELE ", name, 250);
}

bool CommandChannel::site(const std::string& text) {
  getLog().log("SITE " + text);
  return simpleCommand("SITE ", text, 200);
}

bool CommandChannel::sendType(const std::string& type) {
  getLog().log("TYPE " + type);
  return simpleCommand("TYPE ", type, 200);
}

bool CommandChannel::requestFeatures() {
  getLog().log("FEAT");
  return simpleCommand("FEAT", "", 211);
}

bool CommandChannel::sendSize(const RemoteName& name) {
  getLog().log("SIZE " + name.leaf());
  return namedCommand("SIZE ", name, 213);
}

// The facts arrive on the lines of the control reply, which handle_simple_command stores in the
// result, so no data channel is needed.
bool CommandChannel::sendFileFacts(const RemoteName& name) {
  getLog().log("MLST " + name.leaf());
  return namedCommand("MLST ", name, 250);
}

// Runs two exchanges to their end, unlike the commands above, which only start one.
CommandChannel::Renamed CommandChannel::rename(const std::string& from, const std::string& to) {
  getLog().log("RENAME " + from + "->" + to);
  // 350 asks for the second half and counts as success here because it is the expected code. On
  // anything else RNTO is not sent, and the result says the source was refused.
  simpleCommand("RNFR ", from, 350);
  ExchangeResult result = runExchange();
  if (!result.isOk()) return Renamed{RenameResult::kSourceRefused, result};
  simpleCommand("RNTO ", to, 250);
  result = runExchange();
  return Renamed{result.isOk() ? RenameResult::kRenamed : RenameResult::kTargetRefused, result};
}
