// The host's file result (host::FileResult) of a download or an upload: the
// one place where what the exchange and the local file came to becomes the
// number the dispatcher hands the host.
#pragma once

#include "ftp/ExchangeResult.h"
#include "transfer/LocalFileOutcome.h"

enum class TransferKind;

// `kind` is download or upload. `finalReply` is the transfer's final reply
// code, 0 when none came.
//   download: 5 cancelled, 4 the local file failed, 0 complete, 2 "RETR"
//     refused with 550 before anything came, 3 anything else;
//   upload: 5 cancelled, 3 the local file failed, 0 complete, 4 anything else.
int hostFileResult(TransferKind kind, const LocalFileOutcome& local, int finalReply);
// The same for the exchange of the transfer (one that never started fails).
int hostFileResult(TransferKind kind, const ExchangeResult& result);
