/*
 * The local file's state decides first; the server's final reply matters only for an incomplete
 * download.
 */
#include "ftp/host_file_result.h"

#include "ftp/TransferSequence.h"
#include "platform/host_abi.h"

int hostFileResult(TransferKind kind, const LocalFileOutcome& local, int finalReply) {
  using State = LocalFileOutcome::State;
  const bool download = kind == TransferKind::download;
  switch (local.state) {
    case State::kCancelled: return host::kFileUserAbort;
    // A download writes the local file and an upload reads it, so a local failure maps to opposite
    // errors.
    case State::kFailed: return download ? host::kFileWriteError : host::kFileReadError;
    case State::kComplete: return host::kFileOk;
    case State::kIncomplete: break;
  }
  if (!download) return host::kFileWriteError;
  // A 550 once the local file is no longer untouched gives the read error below.
  if (finalReply == 550 && local.untouched) return host::kFileNotFound;
  return host::kFileReadError;
}

int hostFileResult(TransferKind kind, const ExchangeResult& result) {
  return hostFileResult(kind, result.transfer().local, result.transfer().finalReply);
}
