// The process log: a text stream and a sink with four message levels.
//
// Code either calls log/debug/connect/disconnect with a finished text, or
// streams text and values into getLog() and ends the message with one of the
// end markers (endLog, endDebug, endConnect, endDisconnect). Text streamed
// without a marker stays buffered and starts the next message.
#pragma once

#include <ostream>
#include <sstream>
#include <string>

class CLog : public std::ostringstream {
 public:
  virtual void log(const std::string& text) = 0;         // for the user's log window
  virtual void debug(const std::string& text) = 0;       // tracing
  virtual void connect(const std::string& text) = 0;     // a session has been established
  virtual void disconnect(const std::string& text) = 0;  // a session has been closed
  // A session has been established for the host path `where` (the root, or
  // a connection "/NAME"): the host offers its Disconnect for that path.
  virtual void connectAt(const std::string& where, const std::string& text) {
    (void)where;
    connect(text);
  }
};

// The process log, created on first use, or the calling thread's own log
// while one is set. Never returns null.
CLog& getLog();
// Gives the calling thread a log of its own (not owned; null goes back to
// the process log): the process log's text buffer belongs to the host's main
// thread, and two threads streaming into one buffer would mix their texts.
void setThreadLog(CLog* log);
// Destroys the process log; a later getLog() creates a new one.
void deleteLog();

std::ostream& endLog(std::ostream& stream);
std::ostream& endDebug(std::ostream& stream);
std::ostream& endConnect(std::ostream& stream);
std::ostream& endDisconnect(std::ostream& stream);
