// The local side of one download, owned by the session's download call
// across all its attempts, so that it outlives each download channel (which
// deletes itself when it closes); the control channel only points at it.
//
// Replacing (a fresh download or an overwrite): the bytes go into a new file
// beside the target, created at the first byte or at the server's 150/125,
// and put in place of the target only when the server has confirmed the
// transfer and every byte is on disk. Whatever fails, the target stays as it
// was and the new file is removed; a link at the target is replaced, never
// written through.
//
// Appending (a resumed download, after the server accepted the offset):
// the bytes go to the end of the existing file itself. Bytes of a transfer
// the server never announced are cut off again; after a transfer that began,
// what arrived stays for the next resume.
//
// Where the server stands behind a size, no byte beyond it is written: the
// first one that would pass it ends the transfer, and what the resume
// appended is cut off again (a server that took REST and started elsewhere
// must not leave a spliced file).
//
// A replacing download described by a record (describe()) writes to the
// findable part name of kept_download, locked while it is written, so that
// a download broken off for good can be kept for a later one
// (keepForLater()) and a later one can take it up (continueKept()). When
// that name is another live download's, the bytes go to a name of their
// own, and are not kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/part_file.h"
#include "transfer/DataOutcome.h"
#include "transfer/LocalFileOutcome.h"
#include "transfer/kept_download.h"

class DownloadTarget {
 public:
  enum class Mode { kReplace, kAppend };

  explicit DownloadTarget(std::string localPath, Mode mode = Mode::kReplace);
  // Closes the file; a new file that was not put in place is removed.
  ~DownloadTarget();
  DownloadTarget(const DownloadTarget&) = delete;
  DownloadTarget& operator=(const DownloadTarget&) = delete;

  // The target, as the host named it (progress reports and log lines).
  const std::string& path() const { return mPath; }
  Mode mode() const { return mMode; }

  // The server's 150 or 125: the file is created or opened now if no byte
  // came before. Later calls do nothing. False when it cannot be; the
  // failure is remembered and the download channel reports it (abort with
  // 4) at the first data byte, or finish() does.
  bool beginTransfer();

  // For the download channel: appends bytes, also before the 150 (however
  // many: they go to the new file, which a refusal removes). False when the
  // file cannot be created, opened or written, or when the bytes would pass
  // the size the server stands behind (overran()).
  bool write(const char* data, size_t size);
  // The server sent, or announced, more than its size leaves room for: the
  // transfer did not start where it had to, or the file is not the one the
  // size belongs to. Such a transfer is never continued.
  bool overran() const { return mOverran; }
  // overran() at the 150 of a restarted transfer: the server counts a file
  // of another size than the one learnt.
  bool announcedAnotherSize() const { return mAnnouncedAnother; }
  // For the download channel: closes the file; a close that fails (a write
  // the system had deferred) counts as a write failure.
  void close();

  // The size the host listed (0: unknown). It binds where the server
  // listed it in its own facts (listedByServer: MLST/MLSD), or for a
  // resumed or continued download, where a file that changed on the server
  // would be spliced. Otherwise a download that ends with fewer bytes still
  // succeeds (the file may have changed since), with a warning line.
  void setListedSize(uint64_t size) { mListed = size; }
  void listedByServer(bool machineListing) { mListedByServer = machineListing; }
  // The download has all the bytes it can be checked against (the size the
  // server stands behind, TLS close_notify), as far as the data connection
  // tells.
  bool receivedWhole() const;
  // A transfer that broke off keeps what arrived (finish() then neither
  // removes the new file nor cuts appended bytes) so that the session can
  // continue it; the destructor still removes a new file never put in place.
  void keepPartialOnFailure(bool keep) { mKeepPartial = keep; }
  // After a failed finish(): makes the target ready for the next transfer,
  // which continues at its end. `offset` receives the bytes already safe
  // (0 when none arrived: the next transfer starts over). False when the
  // file cannot be opened again.
  bool continueAfterFailure(uint64_t& offset);
  // The server named the file's size (SIZE): a transfer confirmed with
  // another size counts as broken off. Only in binary mode.
  void expectSize(uint64_t size) {
    mExpectedSize = size;
    mSizeKnown = true;
  }
  // Binary mode: byte counts can be compared, and the 150's count is taken.
  // In text mode line ends change on the way and no size says anything.
  void trustAnnouncedSize(bool trust) { mTrustAnnounced = trust; }
  // The count a 150 reply named. After a REST (`afterRestart`) it is the
  // whole file's size (vsftpd) or what is left of it (proftpd). False (with
  // overran()) when, after a REST, it fits neither form of a size already
  // known: the transfer must stop before its first byte.
  bool announced(uint64_t size, bool afterRestart = false);
  // The file's size as an earlier attempt learnt it: the server's (its
  // 150 or SIZE, which hold across continueAfterFailure()), else the listed
  // one. False when neither is known.
  bool learntSize(uint64_t& size) const {
    size = mSizeKnown ? mExpectedSize : mListed;
    return mSizeKnown || mListed != 0;
  }
  // The server's file is not the one the bytes so far came from: they are
  // dropped and the next transfer starts at byte 0, into a new file beside
  // the target (a resumed target is cut back to what it had). What was
  // learnt of the old file is forgotten. False when the file cannot be
  // emptied.
  bool startOver();
  // Where FEAT lists SIZE: a confirmed download whose 150 named no byte
  // count is not put in place by finish() but waits for settle() with the
  // server's SIZE.
  void askServerSizeAfter(bool ask) { mAskSize = ask; }
  // finish() left the file waiting for settle().
  bool settling() const { return mSettling; }
  // The server's SIZE (`known` false: it gave none; the listed size then
  // decides as without SIZE): puts the file in place when its length
  // agrees, else the download counts as confirmed short (incomplete).
  LocalFileOutcome settle(bool known, uint64_t serverSize);
  // What the bytes are, for the record beside them: its size comes from
  // the server's word on the way (learntSize()), and is written with the
  // first bytes; `time` 0 leaves the record to keepForLater().
  void describe(const kept_download::Record& record);
  // Takes up bytes an earlier download kept (found usable, and checked to be
  // of the file the server has now): the next transfer appends to them.
  // `offset` receives their length. False when they cannot be opened.
  bool continueKept(kept_download::Found& found, uint64_t& offset);
  bool continuesKept() const { return mContinuesKept; }
  // The download failed after its continuations: what it has may be kept.
  void brokeOffForGood() { mBrokeOffForGood = true; }
  bool brokenOffForGood() const { return mBrokeOffForGood; }
  // Keeps the bytes with a record naming the server's `time` for a later
  // download; false (and they go as usual) when they cannot be: no record,
  // no bytes, no size the server stood behind, or bytes past it.
  // `partPath` receives where they are.
  bool keepForLater(uint64_t time, std::string& partPath, std::string* error);

  // The server's 150 or 125 came in this transfer.
  bool began() const { return mStarted; }
  // Bytes in the file: what it had when this transfer opened it, plus what arrived.
  uint64_t size() const { return mAppendFrom + mOutcome.bytes; }

  // The system's error number of the first local failure, 0 if none.
  int error() const { return mError; }

  DataOutcome& outcome() { return mOutcome; }
  const DataOutcome& outcome() const { return mOutcome; }

  // What became of the local file, once the exchange has ended, i.e.
  // after the download channel has ended (outcome().ended) or never existed;
  // puts the new file in place or removes it. Later calls return the same.
  // `finalReply` is the server's last reply code for the transfer (226 after
  // 426 for an aborted one), 0 when none came (control connection lost).
  //   cancelled; failed: not writable, or not put in place (error());
  //   complete: confirmed (226/250) and the data connection ended cleanly
  //     (with close_notify over TLS, no fewer bytes than announced): an
  //     empty download then leaves an empty local file;
  //   incomplete: anything else (refused, broken off, not confirmed);
  //     untouched when the server never announced it and no byte came.
  LocalFileOutcome finish(int finalReply);

 private:
  bool open();
  void failed();
  // Appending: the size the host's file had before the first byte.
  void noteResumedSize();
  LocalFileOutcome::State decide(int finalReply) const;
  // Whether the file's length matches the size the server stands behind;
  // `why` (when not null) receives what disagrees, and `longer` whether
  // the file is the longer one.
  bool lengthAgrees(std::string* why, bool* longer = nullptr) const;
  // The most bytes the file may hold once whole; false when the server
  // stands behind no size.
  bool sizeBound(uint64_t& bound, std::string& source) const;
  // Cuts the file back to what it had before this transfer (a resumed one:
  // before the resume).
  void cutBack();
  // A resumed or continued download: its bytes join others.
  bool joinsBytes() const { return mMode == Mode::kAppend || mContinued; }
  bool needsServerSize() const { return mAskSize && mTrustAnnounced && !mSizeKnown && !mRestartAnnounced; }
  // Puts the file in place (complete) or keeps or undoes what arrived.
  LocalFileOutcome conclude(LocalFileOutcome::State state, int finalReply);
  // Puts the new file in place; false (a write failure) when it cannot be.
  bool commit();
  // Undoes what a failed download left: the new file, or appended bytes of
  // a transfer that never began.
  void discard();

  // The record's content for the bytes as they are now, false when their
  // size is not known.
  bool currentRecord(kept_download::Record& record) const;
  void writeRecordOnce();

  std::string mPath;
  Mode mMode;
  bool mDescribed = false;         // describe() ran: the findable name is wanted
  kept_download::Record mRecord;
  bool mFindable = false;          // mNewPath is the findable part name, locked
  part_file::Lock mLock;
  bool mRecordWritten = false;
  bool mContinuesKept = false;
  bool mBrokeOffForGood = false;
  bool mKept = false;              // keepForLater() succeeded
  std::string mNewPath;         // replacing: the new file beside the target
  std::FILE* mFile = nullptr;
  bool mOpenTried = false;      // open() has run; it runs once
  bool mOpenSucceeded = false;  // the file was created or opened
  bool mStarted = false;        // beginTransfer() was called
  uint64_t mAppendFrom = 0;     // appending: the size the file had
  uint64_t mResumedFrom = 0;    // the size the host's resumed file had first
  bool mResumedKnown = false;
  bool mOverran = false;        // see overran()
  bool mCutBack = false;        // this transfer's bytes are to be cut off
  bool mAnnouncedAnother = false;  // see announcedAnotherSize()
  bool mFinished = false;
  LocalFileOutcome mResult;
  uint64_t mListed = 0;
  bool mListedByServer = false;  // mListed is an MLST/MLSD fact
  bool mContinued = false;       // continueAfterFailure() ran
  bool mRestartAnnounced = false;  // a 150 after REST named mAnnouncedRest
  uint64_t mAnnouncedRest = 0;
  bool mAskSize = false;
  bool mSettling = false;  // finish() waits for settle()
  int mFinalReply = 0;     // finish()'s, for settle()
  int mError = 0;
  bool mKeepPartial = false;
  bool mSizeKnown = false;
  bool mTrustAnnounced = false;
  uint64_t mExpectedSize = 0;
  DataOutcome mOutcome;
};
