// Whether a failed login was the server refusing one more connection from
// this client (or one more user), rather than refusing this login: the
// client's other session may then do the work. The servers' own words are
// in docs/servers.md.
#pragma once

#include "ftp/ExchangeResult.h"

namespace connection_limit {

// A 421 (the service closes the connection, as vsftpd and pure-ftpd greet a
// client over their limit), or a 530 whose text names a limit of
// connections, clients, users or logins (proftpd's MaxClientsPerHost).
bool refusedForLimit(const ExchangeResult& login);

}  // namespace connection_limit
