// The host's progress and request callbacks, as the sessions and data
// channels use them. The values are process-wide: a later construction
// replaces them for every CTCCallbacks object.
#pragma once

#include <string>

#include "platform/host_abi.h"

class CTCCallbacks {
 public:
  CTCCallbacks(int pluginNr, host::ProgressCallback progress, host::RequestCallback request);
  // Uses the values stored by the last construction above; stores nothing.
  CTCCallbacks() = default;
  // The wide forms, from FsInitW: used instead of the 8-bit ones from then on.
  static void setWide(int pluginNr, host::ProgressCallbackW progress, host::RequestCallbackW request);

  // True when the host answered exactly 1 (stop).
  bool progress(const std::string& source, const std::string& target, int percent);
  // True when the host confirmed; answer receives the buffer's text either way.
  bool request(int type, const std::string& title, const std::string& text, std::string& answer);
  // The host's password request: "Enter password" / "Password:".
  bool askPassword(std::string& answer);

  // False while an export runs on a thread that must not prompt the user
  // (the host marshals prompts to its main thread, which may be waiting for
  // our lock). Set by the export unit around each call.
  static bool mayPrompt();
  // True when the host handed over a request callback at all.
  static bool canRequest();
  static void setMayPrompt(bool allowed);
};
