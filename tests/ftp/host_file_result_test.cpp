// The host's file result is made from the local side and the final reply
// alone; the local side tells what became of its file, with errno.
#include "ftp/host_file_result.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "ftp/TransferSequence.h"
#include "platform/host_abi.h"
#include "transfer/UploadSource.h"

namespace {

using State = LocalFileOutcome::State;

// The state of the local file decides first: a cancelled or failed one outweighs even a 226. A
// local failure is a write error for a download and a read error for an upload, since that is what
// each does to the local file; an incomplete transfer blames the remote side, so the two codes
// swap.
TEST(HostFileResult, TheLocalSideFirstThenTheReply) {
  struct Case {
    TransferKind kind;
    State state;
    // Set when nothing reached the local file. With it a 550 on a download means not found;
    // without it the same 550 is a read error.
    bool untouched;
    int reply;
    int expected;
  } cases[] = {
      {TransferKind::download, State::kComplete, false, 226, host::kFileOk},
      {TransferKind::download, State::kCancelled, false, 226, host::kFileUserAbort},
      {TransferKind::download, State::kFailed, false, 226, host::kFileWriteError},
      {TransferKind::download, State::kIncomplete, true, 550, host::kFileNotFound},
      {TransferKind::download, State::kIncomplete, false, 550, host::kFileReadError},  // bytes came first
      {TransferKind::download, State::kIncomplete, true, 553, host::kFileReadError},
      {TransferKind::download, State::kIncomplete, false, 0, host::kFileReadError},
      {TransferKind::upload, State::kComplete, false, 226, host::kFileOk},
      {TransferKind::upload, State::kCancelled, false, 426, host::kFileUserAbort},
      {TransferKind::upload, State::kFailed, false, 226, host::kFileReadError},
      {TransferKind::upload, State::kIncomplete, true, 550, host::kFileWriteError},
  };
  for (const Case& c : cases) {
    LocalFileOutcome local;
    local.state = c.state;
    local.untouched = c.untouched;
    EXPECT_EQ(hostFileResult(c.kind, local, c.reply), c.expected)
        << static_cast<int>(c.kind) << " " << static_cast<int>(c.state) << " " << c.reply;
  }
}

// With no local outcome to look at, the direction alone picks the code, and it is the one an
// incomplete transfer gets.
TEST(HostFileResult, AnExchangeThatNeverStartedFails) {
  EXPECT_EQ(hostFileResult(TransferKind::download, ExchangeResult::notSent()), host::kFileReadError);
  EXPECT_EQ(hostFileResult(TransferKind::upload, ExchangeResult::closed()), host::kFileWriteError);
}

TEST(UploadSourceOutcome, AFileThatCannotBeOpenedFailsWithItsErrno) {
  // The directory is missing, so open() fails with ENOENT. The 226 given to finish() would mean
  // success, yet it must not hide the local failure.
  UploadSource source("/nonexistent-kestrel-dir/file");
  EXPECT_FALSE(source.open());
  const LocalFileOutcome local = source.finish(226);
  EXPECT_EQ(local.state, State::kFailed);
  EXPECT_EQ(local.error, ENOENT);
}

}  // namespace
