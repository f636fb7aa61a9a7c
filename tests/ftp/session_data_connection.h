// Sets how a test's session makes its data connections. Apart from
// session_test_env.h because the session's class reaches OpenSSL, whose SSL
// type clashes with the connection record's.
#pragma once

#include "ftp/DataConnectionOptions.h"

class FtpSession;

namespace kestrel::test {

// `session` must be a real session (makeSession()); from its next connect on.
void useDataConnection(FtpSession& session, const DataConnectionOptions& options);

}  // namespace kestrel::test
