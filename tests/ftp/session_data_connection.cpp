/*
 * Downcasts the session to CFTPConnection; for a session of another class the cast throws
 * std::bad_cast.
 */
#include "tests/ftp/session_data_connection.h"

#include "ftp/CFTPConnection.h"

namespace kestrel::test {

void useDataConnection(FtpSession& session, const DataConnectionOptions& options) {
  dynamic_cast<CFTPConnection&>(session).setDataConnection(options);
}

}  // namespace kestrel::test
