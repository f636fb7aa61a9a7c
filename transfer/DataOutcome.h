// How a data channel ended, kept where the control channel can read it after
// the channel has deleted itself.
#pragma once

#include <cstdint>
#include <string>

struct DataOutcome {
  // handle_close has run: the channel has reported its Barrier and is gone.
  bool ended = false;
  // Listing and download: the server closed the data connection (end of
  // stream) after its last byte. Upload: the local file was read to its end,
  // every byte was sent, and the channel closed the data connection.
  bool completed = false;
  // The user stopped the transfer at a progress report.
  bool cancelled = false;
  // Download: the local file could not be created or written. Upload: it
  // could not be read.
  bool localFailed = false;
  // A receive or send failed, the data connection went silent for longer
  // than the reply time limit, or bytes arrived in the clear on a connection
  // that must be protected.
  bool networkFailed = false;
  // The data connection moved no byte for longer than the reply limit (one
  // of the networkFailed cases): the control connection cannot be trusted
  // to be in step any more either.
  bool stalled = false;
  // Another thread ended the session's operation (Disconnect, the plugin's
  // unload) while data moved; networkFailed too, as a broken transfer.
  bool endedFromOutside = false;
  // A protected data connection ended without TLS close_notify.
  bool endedWithoutCloseNotify = false;
  // Bytes received (listing, download) or sent (upload).
  uint64_t bytes = 0;
  // What went wrong first on the data side, as the host log names it
  // ("the data connection broke: ..."); empty while nothing did.
  std::string failure;

  // Keeps the first cause: later ones are its consequences.
  void noteFailure(const std::string& why) {
    if (failure.empty()) failure = why;
  }
};

// The final replies that confirm a transfer.
inline bool confirmsTransfer(int replyCode) { return replyCode == 226 || replyCode == 250; }
