// The local side of one upload attempt, owned by the session's call that
// makes the attempt, so that it outlives the upload channel (which deletes
// itself when it closes); the control channel only points at it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "transfer/DataOutcome.h"
#include "transfer/LocalFileOutcome.h"

class UploadSource {
 public:
  explicit UploadSource(std::string localPath);
  // Closes the file if it is still open.
  ~UploadSource();
  UploadSource(const UploadSource&) = delete;
  UploadSource& operator=(const UploadSource&) = delete;

  const std::string& path() const { return mPath; }

  // Opens and measures the local file. Call before anything is sent to the
  // server: false means the host gets a read error (3) and no "PASV" or
  // "STOR" may be sent.
  bool open();
  // The size measured by open(); it paces progress only, the upload sends
  // whatever the file holds when it is read.
  uint64_t size() const { return mSize; }

  // Continues a remote file: the first read starts at `offset`. False when
  // the file is shorter or cannot be positioned.
  bool skipTo(uint64_t offset);
  // Where the upload started in the file (progress counts the whole file).
  uint64_t offset() const { return mOffset; }

  // For the upload channel: up to `size` bytes; 0 at the end of the file,
  // -1 on a read error.
  ssize_t read(char* buffer, size_t size);
  // For the upload channel.
  void close();

  DataOutcome& outcome() { return mOutcome; }
  const DataOutcome& outcome() const { return mOutcome; }

  // The system's error number of the first failure to open or read the
  // file, 0 if none.
  int error() const { return mError; }

  // What became of the upload's local side once the exchange has ended, i.e.
  // after the upload channel has ended (outcome().ended) or never existed;
  // closes the local file, whichever way the exchange ended.
  // `finalReply` is the server's last reply code for "STOR", 0 when none came.
  //   cancelled; failed: the local file could not be opened or read;
  //   complete: confirmed (226/250) after the whole file was sent;
  //   incomplete: anything else (refused "STOR", failed send, 451/452/552
  //     after the transfer began, not confirmed).
  LocalFileOutcome finish(int finalReply);

 private:
  std::string mPath;
  std::FILE* mFile = nullptr;
  uint64_t mSize = 0;
  uint64_t mOffset = 0;
  int mError = 0;
  DataOutcome mOutcome;
};
