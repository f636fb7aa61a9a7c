// The passwords of the connections that keep them in the host's password
// store: read at login, and kept in step with the editor's changes. The
// login password is stored under the connection's name, the proxy password
// under "NAME/proxy" (a connection's name never holds "/").
#pragma once

#include <string>
#include <vector>

#include "connections/CConnectionMetadataList.h"

namespace host_stored_passwords {

std::string proxyKey(const std::string& connection);

// Gives a record that keeps its passwords in the host's store (and has none
// in memory yet) its login and proxy passwords. `mayAsk` false keeps the
// host from asking for its master password. Returns false with the reason
// for the user's line; asks nothing itself.
bool loadInto(CConnectionMetadata& record, bool mayAsk, std::string* why);

// The records as they were before the editor changed them.
struct Before {
  const CConnectionMetadata* record;
  std::string name;
  PasswordStore store;
  std::string password;
  std::string proxyPassword;
};
std::vector<Before> remember(const CConnectionMetadataList::Records& records);

// Before the files are written: stores the passwords of every record that
// now keeps them in the host's store and did not, or whose passwords or name
// changed (a renamed record's entries are copied to the new name). A record
// whose passwords the store would not take, or that leaves the store while
// its passwords cannot be read back, stays where its passwords are safe,
// with a line. Each problem is logged.
void beforeWriting(const std::vector<Before>& before, CConnectionMetadataList& list);
// After the files were written: removes the entries no record uses any more
// (deleted records, old names, records back in the file).
void afterWriting(const std::vector<Before>& before, const CConnectionMetadataList& list);

}  // namespace host_stored_passwords
