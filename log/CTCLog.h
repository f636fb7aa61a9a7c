// The host sink: forwards log messages to the host's log window.
#pragma once

#include <string>

#include "log/CLog.h"
#include "platform/host_abi.h"

class CTCLog : public CLog {
 public:
  CTCLog() = default;

  void log(const std::string& text) override;
  void debug(const std::string& text) override;
  void connect(const std::string& text) override;
  void connectAt(const std::string& where, const std::string& text) override;
  void disconnect(const std::string& text) override;

  // An important error (shown in red by the host). The plugin's own addition
  // for failures the user must see, e.g. a listing that failed.
  void error(const std::string& text);

  // Stored by the dispatcher's construction; until then messages are dropped.
  // Passing a null callback detaches the host again.
  static void setHostCallback(host::LogCallback callback, int pluginNr);
  // The wide form, from FsInitW: used instead of the 8-bit one from then on.
  static void setHostCallbackW(host::LogCallbackW callback, int pluginNr);

 private:
  // Calls the host once per line of the text, each without its line end and
  // shortened to what the host's buffer holds; no lock is held meanwhile.
  static void send(int msgType, const std::string& text);
};

// Writes an important error (type 6) to the host log, if the process log is a CTCLog.
void logError(const std::string& text);
