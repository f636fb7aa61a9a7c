// What a download or an upload did with its local file, as the local side
// alone can tell it. The session turns it, with the server's final reply,
// into the host's result (ftp/host_file_result.h).
#pragma once

struct LocalFileOutcome {
  enum class State {
    // The transfer did not complete: the local file is as it was (a
    // download's new file removed, or what arrived kept for a continuation).
    kIncomplete,
    // Download: every byte is in the file and the file is in place. Upload:
    // the file was read to its end, sent whole, and the server confirmed it.
    kComplete,
    // The local file could not be created, written, put in place, opened or
    // read (`error`).
    kFailed,
    // The user stopped the transfer.
    kCancelled,
  };

  State state = State::kIncomplete;
  // The system's error number of the first local failure, 0 when none is known.
  int error = 0;
  // Download: the server never announced the transfer and no byte came.
  bool untouched = false;
};
