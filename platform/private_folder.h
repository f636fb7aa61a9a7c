// A folder of the plugin's own in the system's temporary folder, for files
// that pass through this machine on their way from one server to another.
#pragma once

#include <string>

namespace private_folder {

// Makes a new, empty folder in the temporary folder (TMPDIR, or /tmp; on
// Windows the user's own temporary folder) that only this user can open,
// under a name nobody could foresee, and returns its path; empty on failure,
// with errno set. Another local user can neither read what is put in it nor
// take or block its name beforehand.
std::string create(const std::string& prefix);

// Removes the folder and everything in it. Only for a folder from create():
// nobody else could have put a link into it.
void remove(const std::string& folder);

}  // namespace private_folder
