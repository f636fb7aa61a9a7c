// Receives a directory listing ("LIST") and parses it when the server
// closes the data connection.
#pragma once

#include <string>

#include "plugin/DirEntry.h"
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
  DirEntryList* mEntries = nullptr;
  std::string mText;
  DataOutcome mOwnOutcome;  // used when the caller passes none
};
