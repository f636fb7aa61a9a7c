// How a data channel ended, kept where the control channel can read it after
// the channel has deleted itself.
#pragma once

#include <cstdint>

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
  // A protected data connection ended without TLS close_notify.
  bool endedWithoutCloseNotify = false;
  // Bytes received (listing, download) or sent (upload).
  uint64_t bytes = 0;
};

// The final replies that confirm a transfer.
inline bool confirmsTransfer(int replyCode) { return replyCode == 226 || replyCode == 250; }
