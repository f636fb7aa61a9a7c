// Receives a directory listing ("LIST"), parsing its lines as they arrive;
// the entries reach the caller's list only when the server has closed the
// data connection after the whole listing.
#pragma once

#include <string>

#include "base/DirEntry.h"
#include "listing/DirList.h"
#include "listing/ListingBuffer.h"
#include "listing/MlsdList.h"
#include "transfer/PasvDataChannel.h"

class PasvDirDataChannel : public PasvDataChannel, public DirList {
 public:
  PasvDirDataChannel() : mBuffer(*this, mParsed) {}

  // Called by the control channel before connecting. Entries are appended
  // to `entries` only when the listing arrived whole (outcome->completed).
  // `outcome` may be null. No pointer is owned; all must outlive the channel.
  // With `machineListing` the text is an MLSD listing, otherwise a LIST one.
  void setup(DirEntryList* entries, CommandChannelStub* stub, bool protectedData,
             DataOutcome* outcome = nullptr, bool machineListing = false);


 protected:
  void onOpen() override;
  void onClose() override;
  int onReadable() override;

 private:
  // Ends the channel as failed, with the buffer's reason in the log.
  int refuseListing();

  DirEntryList* mEntries = nullptr;
  DirEntryList mParsed;  // entries so far; spliced into *mEntries at a complete end
  ListingBuffer mBuffer;  // cuts the received bytes into lines for the parser
  DataOutcome mOwnOutcome;  // used when the caller passes none
  bool mMachineListing = false;
  MlsdList mMachineParser;
};
