// Receives a directory listing ("LIST"), parsing its lines as they arrive;
// the entries reach the caller's list only when the server has closed the
// data connection after the whole listing.
#pragma once

#include <string>

#include "base/DirEntry.h"
#include "transfer/DirList.h"
#include "transfer/PasvDataChannel.h"

class PasvDirDataChannel : public PasvDataChannel, public DirList {
 public:
  PasvDirDataChannel() = default;

  // Called by the control channel before connecting. Entries are appended
  // to `entries` only when the listing arrived whole (outcome->completed).
  // `outcome` may be null. No pointer is owned; all must outlive the channel.
  void setup(DirEntryList* entries, CommandChannelStub* stub, bool protectedData,
             DataOutcome* outcome = nullptr);

  int handle_input(ACE_HANDLE handle) override;

 protected:
  void onOpen() override;
  void onClose() override;

 private:
  // Parses the whole lines received so far and keeps the unfinished one.
  void parseWholeLines();

  DirEntryList* mEntries = nullptr;
  std::string mText;  // received and not parsed yet: less than one line
  DirEntryList mParsed;  // entries so far; spliced into *mEntries at a complete end
  bool mListingStarted = false;
  DataOutcome mOwnOutcome;  // used when the caller passes none
};
