// Reading the server's replies and queueing them for the state handlers.
#include <cerrno>
#include <cstring>

#include "ace/Message_Block.h"
#include "ftp/CommandChannel.h"
#include "ftp/error_report.h"
#include "log/CLog.h"

namespace {

std::string kib(size_t bytes) { return std::to_string(bytes / 1024) + " KiB"; }

}  // namespace

CommandChannel::Received CommandChannel::receiveReplies(std::vector<std::string>& lines, bool wholeBacklog,
                                                        std::string* bound) {
  static const ACE_Time_Value kNoWait(0);
  bool gotAny = false;
  size_t taken = 0;
  for (;;) {
    iovec iov;
    ssize_t count = peer().recvv(&iov, &kNoWait);
    if (count < 0 && errno == ETIME) return Received::kAll;
    if (count <= 0) return gotAny ? Received::kClosedAfterReplies : Received::kClosed;
    gotAny = true;
    std::string received(static_cast<char*>(iov.iov_base), static_cast<size_t>(count));
    delete[] static_cast<char*>(iov.iov_base);
    bool cut = false;
    const std::string shown = mEcho.take(received, &cut);
    if (!shown.empty()) getLog().log(shown);
    if (cut)
      getLog().log("CommandChannel: the server's reply goes on past " + std::to_string(ReplyEcho::kMaxLines) +
                   " lines; the rest of it is not logged");
    const size_t before = lines.size();
    mReader.feed(received.data(), received.size(), lines);
    std::string exceeded;
    if (mReader.overflowed())
      exceeded = "a reply line longer than " + kib(ReplyReader::kMaxLineBytes) + " or a reply longer than " +
                 kib(ReplyReader::kMaxReplyBytes);
    else if (!mLimits.bytesArrived(static_cast<size_t>(count)))
      exceeded = "more than " + kib(ReplyLimits::kMaxBytesWithoutFinal) + " of replies without a final one";
    if (!exceeded.empty()) {
      reportBound(exceeded);
      if (bound) *bound = exceeded;
      return Received::kOverflow;
    }
    // Lines that make no reply (dropped by the reader) do not end the cut.
    if (lines.size() > before && !mReader.holdsInput()) mEcho.repliesEnded();
    taken += static_cast<size_t>(count);
    // The reactor gets its turn (the limits, the data connection) after
    // each share; what TLS still holds is asked for again at once.
    if (!wholeBacklog && taken >= kMaxBytesPerRead) return peer().pending() ? Received::kMore : Received::kAll;
    if (!wholeBacklog && !peer().pending() && count < 4096) return Received::kAll;
  }
}

int CommandChannel::handle_input(ACE_HANDLE) {
  CLog& log = getLog();
  log.debug("CommandChannel::handle_input");
  std::vector<std::string> lines;
  // Everything that is there now, including what TLS has buffered already;
  // a TLS record still on its way is read at the next event. Replies that
  // came before a close are taken first; the close comes next time.
  std::string bound;
  Received end = receiveReplies(lines, false, &bound);
  if (end == Received::kOverflow) {
    // Given up on purpose (the line above says why), not lost.
    noteFailure(ExchangeResult::closedOnBound(bound));
    closeConnection();
    return -1;
  }
  if (end == Received::kClosed) return -1;
  log << "CommandChannel::rest: " << mReader.rest() << endDebug;
  for (const std::string& line : lines) {
    ACE_Message_Block* block = nullptr;
    ACE_NEW_NORETURN(block, ACE_Message_Block(line.size() + 1));
    if (!block) {
      errno = ENOMEM;
      return -1;
    }
    std::memcpy(block->wr_ptr(), line.c_str(), line.size() + 1);
    block->wr_ptr(line.size() + 1);
    ACE_Time_Value noWait(ACE_OS::gettimeofday());
    if (putq(block, &noWait) == -1) {
      log.debug("CommandChannel: reply queue full, reply lost");
      block->release();
    }
  }
  log << "CommandChannel::Queue size: " << msg_queue()->message_count() << endDebug;
  // Dispatched right here rather than through a reactor notification: the
  // replies of one read are handled in order before the next read.
  if (!msg_queue()->is_empty()) handle_output(peer().get_handle());
  // Bytes TLS has decrypted ahead wake no reactor: 1 asks to be called again.
  return end == Received::kMore && !mClosed ? 1 : 0;
}

void CommandChannel::reportBound(const std::string& bound) {
  error_report::reportError("CommandChannel: the server sent " + bound + "; closing the connection");
}

int CommandChannel::handle_output(ACE_HANDLE) {
  // Replies that come after the exchange has ended stay queued for
  // drainPending(): they must not answer the next command.
  while (mExchange.running && !mExchange.ended) {
    ACE_Message_Block* block = nullptr;
    ACE_Time_Value noWait(ACE_OS::gettimeofday());
    if (getq(block, &noWait) == -1) break;
    std::string line(block->rd_ptr());
    block->release();
    FtpReply reply = parseReplyLine(line);
    if (!handleReply(reply.code, reply.text)) countDown();
  }
  return 0;
}

bool CommandChannel::handleReply(int code, const std::string& text) {
  if (code >= 200) {
    mExchange.lastText = text;
    mLimits.finalReplyArrived();
  } else if (!mLimits.preliminaryReplyArrived()) {
    const std::string bound =
        "more than " + std::to_string(ReplyLimits::kMaxPreliminaryReplies) + " replies without a final one";
    reportBound(bound);
    noteFailure(ExchangeResult::closedOnBound(bound));
    closeConnection();
    return false;
  }
  if (code == 421) {
    // The server is closing: whatever this reply ends, the session must not
    // send another command on this connection.
    error_report::reportError("CommandChannel: the server is closing the connection: " +
                              error_report::replyLine(code, text));
    if (inTransfer()) mTransfer.steps.serverClosing(code);
    noteFailure(ExchangeResult::reply(code, text));
    closeConnection();
    return false;
  }
  switch (mState) {
    case ChannelState::login: return handle_login(code, text);
    case ChannelState::logging_in: return handle_logging_in(code, text);
    case ChannelState::logged_in: return handle_logged_in(code, text);
    case ChannelState::directory_change: return handle_directory_change(code, text);
    case ChannelState::directory_list: return handle_directory_list(code, text);
    case ChannelState::simple_command: return handle_simple_command(code, text);
    case ChannelState::get_file: return handle_get_file(code, text);
    case ChannelState::put_file: return handle_put_file(code, text);
    case ChannelState::failed: return false;
  }
  return false;
}

bool CommandChannel::drainPending() {
  if (mClosed) return false;
  // Replies left over from the last exchange.
  ACE_Message_Block* block = nullptr;
  ACE_Time_Value noWait(ACE_OS::gettimeofday());
  while (!msg_queue()->is_empty() && getq(block, &noWait) != -1) {
    getLog() << "CommandChannel: late reply ignored: " << block->rd_ptr() << endLog;
    block->release();
  }
  // And what the server sent since.
  std::vector<std::string> lines;
  Received end = receiveReplies(lines, true);
  if (end == Received::kOverflow) {
    closeConnection();
    return false;
  }
  for (const std::string& line : lines) {
    FtpReply reply = parseReplyLine(line);
    getLog() << "CommandChannel: late reply ignored: " << line << endLog;
    if (reply.code == 421) {
      closeConnection();
      return false;
    }
  }
  if (end != Received::kAll) {
    getLog().log("CommandChannel: the server has closed the connection");
    closeConnection();
    return false;
  }
  return isConnected();
}
