#include "ftp/TransferSequence.h"

#include <cstdint>
#include <utility>

#include "ftp/port_argument.h"

namespace {

using Kind = TransferAction::Kind;

TransferAction action(Kind kind) {
  TransferAction a;
  a.kind = kind;
  return a;
}

TransferAction sendLine(std::string command, std::string argument) {
  TransferAction a = action(Kind::send_line);
  a.command = std::move(command);
  a.argument = std::move(argument);
  return a;
}

TransferAction closeData(Kind next) {
  TransferAction a = action(Kind::close_data);
  a.next = next;
  return a;
}

TransferAction namedLine(const std::string& command, const TransferSequence::Plan& plan) {
  TransferAction a = sendLine(command, plan.sentName);
  a.shown = command + plan.name;
  return a;
}

std::string replyLine(int code, const std::string& text) { return std::to_string(code) + " " + text; }

// The size in a 150 reply: "... (12345 bytes)" (vsftpd, proftpd).
bool announcedSize(const std::string& text, uint64_t& size) {
  const size_t unit = text.rfind(" bytes)");
  if (unit == std::string::npos) return false;
  const size_t open = text.rfind('(', unit);
  if (open == std::string::npos || open + 1 == unit || unit - open > 21) return false;
  uint64_t value = 0;
  for (size_t i = open + 1; i < unit; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
    // A count past 64 bits names no file: no usable count, never a wrapped one.
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  size = value;
  return true;
}

}  // namespace

const char* transferStepName(TransferStep step) {
  switch (step) {
    case TransferStep::extended_passive: return "extended passive";
    case TransferStep::passive: return "passive";
    case TransferStep::port: return "port";
    case TransferStep::extended_port: return "extended port";
    case TransferStep::restart: return "restart";
    case TransferStep::command: return "command";
    case TransferStep::transferring: return "transferring";
    case TransferStep::aborting: return "aborting";
    case TransferStep::ended: return "ended";
  }
  return "?";
}

const char* transferActionName(TransferAction::Kind kind) {
  switch (kind) {
    case Kind::send_passive: return "send passive";
    case Kind::listen: return "listen";
    case Kind::send_line: return "send line";
    case Kind::open_data: return "open data";
    case Kind::start_data_tls: return "start data TLS";
    case Kind::begin_data: return "begin data";
    case Kind::close_data: return "close data";
    case Kind::wait: return "wait";
    case Kind::end: return "end";
  }
  return "?";
}

TransferAction TransferSequence::begin(Plan plan) {
  mPlan = std::move(plan);
  mFinalReply = 0;
  mBegan = false;
  mDataTried = false;
  mDataConnected = false;
  mFellBack = false;
  mListenAddress.clear();
  mListenPort = 0;
  mDataRefused = false;
  mRestRefused = false;
  mAppend = false;
  mSizeAnnounced = false;
  mAnnouncedSize = 0;
  if (mPlan.active) {
    mStep = mPlan.extendedActive ? TransferStep::extended_port : TransferStep::port;
    return action(Kind::listen);
  }
  mStep = mPlan.extendedPassive ? TransferStep::extended_passive : TransferStep::passive;
  TransferAction a = action(Kind::send_passive);
  a.command = mPlan.extendedPassive ? "EPSV" : "PASV";
  return a;
}

TransferAction TransferSequence::onReply(int code, const std::string& text) {
  if (mStep == TransferStep::aborting) return abortReply(code);
  if (mStep == TransferStep::extended_passive && code >= 500) {
    // A server that refuses EPSV gets PASV at once, and for the rest of the
    // connection.
    mPlan.extendedPassive = false;
    mStep = TransferStep::passive;
    TransferAction a = action(Kind::send_passive);
    a.command = "PASV";
    a.note = "CommandChannel: the server refused EPSV (" + replyLine(code, text) + "); using PASV on this connection";
    return a;
  }
  // (EPSV refused with 500 or more got PASV above.)
  if ((mStep == TransferStep::passive || mStep == TransferStep::extended_passive) && code >= 400 &&
      mPlan.fallBackToActive)
    return switchToActive(std::string("the server refused ") + (mStep == TransferStep::passive ? "PASV" : "EPSV") +
                          " (" + replyLine(code, text) + ")");
  if ((mStep == TransferStep::extended_passive && code == 229) || (mStep == TransferStep::passive && code == 227)) {
    mDataTried = true;
    return action(Kind::open_data);
  }
  if (mStep == TransferStep::extended_port && code >= 500 && !isIpv6Literal(mListenAddress)) {
    // As with EPSV: PORT at once, and for the rest of the connection.
    mPlan.extendedActive = false;
    mStep = TransferStep::port;
    TransferAction a = sendLine("PORT ", portArgument(mListenAddress, mListenPort));
    a.note = "CommandChannel: the server refused EPRT (" + replyLine(code, text) + "); using PORT on this connection";
    return a;
  }
  if ((mStep == TransferStep::port || mStep == TransferStep::extended_port) && code >= 200) {
    if (code < 300) return dataReady();
    return finalReplyIn(code);
  }
  if (mStep == TransferStep::restart && code >= 200) {
    if (code == 350) {
      mStep = TransferStep::command;
      return transferCommand();
    }
    mRestRefused = true;
    if (mPlan.kind == TransferKind::upload) {
      // Appending continues the remote file at its end, which is where it
      // was measured.
      mAppend = true;
      mStep = TransferStep::command;
      TransferAction a = transferCommand();
      a.note = "CommandChannel: the server does not take REST before STOR (" + replyLine(code, text) +
               "); appending with APPE";
      return a;
    }
    // The session decides what the host hears of it.
    mFinalReply = code;
    mStep = TransferStep::ended;
    TransferAction a = closeData(Kind::end);
    a.note = "CommandChannel: the server does not resume the download of " + mPlan.name + ": " + replyLine(code, text);
    return a;
  }
  if (code == 150 || code == 125) {
    // 125 (connection already open) starts the transfer as 150 does. A
    // second one starts nothing.
    if (mStep == TransferStep::transferring || mStep == TransferStep::ended) return action(Kind::wait);
    mBegan = true;
    mStep = TransferStep::transferring;
    // After a REST servers differ in what they count (vsftpd the whole
    // file, proftpd what is left): the local side weighs both.
    mAnnouncedSize = 0;
    mSizeAnnounced = mPlan.kind == TransferKind::download && announcedSize(text, mAnnouncedSize);
    // An active data connection may still be on its way: dataAccepted()
    // goes on from here.
    if (mPlan.active && !mDataConnected) return action(Kind::wait);
    return mPlan.protectsData ? action(Kind::start_data_tls) : dataProtected();
  }
  if (code < 200) return action(Kind::wait);
  return finalReplyIn(code);
}

TransferAction TransferSequence::finalReplyIn(int code) {
  mFinalReply = code;
  mStep = TransferStep::ended;
  if (!mDataTried) {
    TransferAction a = action(Kind::end);
    a.alone = true;
    return a;
  }
  // A refusal, or a failure the server reports: the data connection has
  // nothing more to give.
  if (code >= 400) return closeData(Kind::end);
  return action(Kind::end);
}

TransferAction TransferSequence::dataOpened() {
  mDataConnected = true;
  return dataReady();
}

TransferAction TransferSequence::dataReady() {
  if (mPlan.restartAt > 0) {
    // Sent here, right before the command it is for: servers forget the
    // offset at other commands (PASV among them, on some).
    mStep = TransferStep::restart;
    return sendLine("REST ", std::to_string(mPlan.restartAt));
  }
  mStep = TransferStep::command;
  return transferCommand();
}

TransferAction TransferSequence::dataFailed() {
  if (mPlan.fallBackToActive) return switchToActive("a passive data connection could not be made");
  return dataFailedAlone();
}

TransferAction TransferSequence::dataFailedAlone() {
  // Nothing more to wait for than this exchange's end.
  mFinalReply = 0;
  mDataRefused = true;
  mStep = TransferStep::ended;
  TransferAction a = action(Kind::end);
  a.alone = true;
  return a;
}

TransferAction TransferSequence::switchToActive(const std::string& why) {
  mPlan.fallBackToActive = false;
  mPlan.active = true;
  mFellBack = true;
  mDataTried = false;
  mStep = mPlan.extendedActive ? TransferStep::extended_port : TransferStep::port;
  TransferAction a = action(Kind::listen);
  a.note = "CommandChannel: " + why + "; using active data connections for the rest of the session";
  return a;
}

TransferAction TransferSequence::listening(const std::string& address, uint16_t port) {
  mDataTried = true;
  mListenAddress = address;
  mListenPort = port;
  const bool extended = mPlan.extendedActive || isIpv6Literal(address);
  mStep = extended ? TransferStep::extended_port : TransferStep::port;
  return extended ? sendLine("EPRT ", eprtArgument(address, port)) : sendLine("PORT ", portArgument(address, port));
}

TransferAction TransferSequence::listenFailed() { return dataFailedAlone(); }

TransferAction TransferSequence::dataAccepted() {
  mDataConnected = true;
  if (mStep != TransferStep::transferring) return action(Kind::wait);
  return mPlan.protectsData ? action(Kind::start_data_tls) : dataProtected();
}

TransferAction TransferSequence::dataProtected() {
  TransferAction a = action(Kind::begin_data);
  a.sizeAnnounced = mSizeAnnounced;
  a.announcedAfterRestart = mSizeAnnounced && mPlan.restartAt > 0;
  a.announcedSize = mAnnouncedSize;
  return a;
}

TransferAction TransferSequence::transferCommand() {
  switch (mPlan.kind) {
    case TransferKind::listing: return sendLine(mPlan.listCommand, std::string());
    case TransferKind::download: return namedLine("RETR ", mPlan);
    case TransferKind::upload: return namedLine(mAppend ? "APPE " : "STOR ", mPlan);
  }
  return action(Kind::end);
}

bool TransferSequence::abort() {
  if (mStep == TransferStep::aborting) return false;
  mStep = TransferStep::aborting;
  return true;
}

TransferAction TransferSequence::abortReply(int code) {
  // Servers answer an aborted transfer in their own ways: 426 then 226
  // (proftpd), 426 or 226 then 225 (vsftpd), a last 150 line and nothing for
  // the ABOR (pure-ftpd), or a refusal of the garbled line. Only the reply to
  // the NOOP sent behind the ABOR tells that all of them are in; everything
  // before it belongs to this exchange, so the next command gets its own.
  if (code == 200) {
    mStep = TransferStep::ended;
    return action(Kind::end);
  }
  // A preliminary reply now starts nothing: the local file stays closed.
  if (code < 200) return action(Kind::wait);
  // The first final reply is the transfer's own.
  if (mFinalReply == 0) mFinalReply = code;
  if (code >= 400) return closeData(Kind::wait);
  return action(Kind::wait);
}

void TransferSequence::serverClosing(int code) {
  mFinalReply = code;
  mStep = TransferStep::ended;
}

void TransferSequence::connectionClosed() {
  if (mStep == TransferStep::aborting) mStep = TransferStep::ended;
}
