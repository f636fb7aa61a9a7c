// The local side of one download, owned by the control channel so that it
// outlives the download channel (which deletes itself when it closes).
//
// The local file is created or emptied only once the server has started the
// transfer: at beginTransfer() (the control channel calls it on 150 or 125),
// or when the server confirms a transfer it never announced. Bytes that come
// before that are held in memory (up to kMaxEarlyBytes), so a server that
// sends data and then refuses the "RETR" leaves an existing local file as it
// was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "transfer/DataOutcome.h"

class DownloadTarget {
 public:
  explicit DownloadTarget(std::string localPath);
  // Closes the file if it is still open.
  ~DownloadTarget();
  DownloadTarget(const DownloadTarget&) = delete;
  DownloadTarget& operator=(const DownloadTarget&) = delete;

  const std::string& path() const { return mPath; }

  // The server's 150 or 125: creates or empties the local file now. Later
  // calls do nothing. False when the file cannot be created; the failure is
  // remembered and the download channel reports it (abort with 4) at the
  // first data byte, or finish() does.
  bool beginTransfer();

  // Far more than a data connection delivers in the moment between its
  // first bytes and the 150 reply on the control connection.
  static constexpr size_t kMaxEarlyBytes = 4u * 1024 * 1024;

  // For the download channel: appends bytes (held back until the transfer
  // has begun). False when the file cannot be opened or written, or when
  // more than kMaxEarlyBytes come before the transfer began (error() is
  // then EPROTO and the download fails as a broken transfer).
  bool write(const char* data, size_t size);
  // For the download channel: closes the file; a close that fails (a write
  // the system had deferred) counts as a write failure.
  void close();

  // The size the host listed (0: unknown). A download that ends with fewer
  // bytes still succeeds (the file may have changed since), with a warning
  // line.
  void setListedSize(uint64_t size) { mListed = size; }
  // The size the server announced in its 150 reply ("(N bytes)"), the bytes
  // it is about to send. Fewer bytes fail the download.
  void setAnnouncedSize(uint64_t size) {
    mAnnounced = size;
    mHasAnnounced = true;
  }
  // The byte count a 150 reply's text announces ("... f.bin (5000 bytes)"),
  // as vsftpd and proftpd write it. False when the text names none.
  static bool announcedSize(const std::string& replyText, uint64_t& size);
  // The download has all the bytes it can be checked against (announced
  // size, TLS close_notify), as far as the data connection tells.
  bool receivedWhole() const;

  // The system's error number of the first local failure, 0 if none.
  int error() const { return mError; }

  DataOutcome& outcome() { return mOutcome; }
  const DataOutcome& outcome() const { return mOutcome; }

  // The host's result (host::FileResult) once the exchange has ended, i.e.
  // after the download channel has ended (outcome().ended) or never existed.
  // `finalReply` is the server's last reply code for the transfer (226 after
  // 426 for an aborted one), 0 when none came (control connection lost).
  //   5 cancelled, 4 local file not writable,
  //   0 confirmed (226/250) and the data connection ended cleanly (with
  //     close_notify over TLS, no fewer bytes than announced): an empty
  //     download then leaves an empty local file,
  //   2 "RETR" refused with 550 before the transfer began,
  //   3 anything else (refused otherwise, broken off, not confirmed).
  int finish(int finalReply);

 private:
  bool open();
  void failed();

  std::string mPath;
  std::FILE* mFile = nullptr;
  bool mOpenTried = false;      // open() has run; it runs once
  bool mOpenSucceeded = false;  // the file was created or emptied
  bool mStarted = false;        // beginTransfer() was called
  std::string mEarly;           // bytes received before the transfer began
  uint64_t mListed = 0;
  uint64_t mAnnounced = 0;
  bool mHasAnnounced = false;
  int mError = 0;
  DataOutcome mOutcome;
};
