// How a host path names a connection and a remote path.
//
//   "/"             the plugin's root
//   "/A" or "/A/"   connection A, its root directory (remote path "")
//   "/A/dir/f.txt"  connection A, remote path "dir/f.txt"
//
// The separator is host::kPathSeparator ("/" here, "\" on Windows); remote
// paths always use "/" and never begin with it.
#pragma once

#include <string>

namespace host_path_scheme {

// Position of the separator that ends the connection name: the first one at
// or after index 2, or the path's length when there is none.
size_t connectionNameEnd(const std::string& path);

// The connection name of a path below the root ("" for the root itself).
std::string connectionName(const std::string& path);

// The tail from the separator that ends the name, without that separator,
// every further host separator turned into "/". Trailing "/" are kept, so
// callers can tell a recursive walk ("dir/") from a panel listing ("dir").
std::string toRemotePath(const std::string& tail);

// The remote path without trailing "/".
std::string trimTrailingSlashes(const std::string& remote);

// Any spelling of the root: "/", "//", ... (and "", which no host sends).
// A delete at the root must be recognised however the host spells it, or a
// walk below a connection would reach the server.
bool isRoot(const std::string& path);

// The path is the entry of that name at the root, or lies below it
// ("/Connections", "/Connections/", "/Connections/x").
bool namesEntryAtRoot(const std::string& path, const std::string& entry);

// A recursive walk names its folder with a trailing separator ("/A/dir/");
// a panel listing does not ("/A/dir").
bool endsWithSeparator(const std::string& path);
// The host path without trailing separators ("/A/dir/" -> "/A/dir"); the
// root stays "/".
std::string withoutTrailingSeparators(const std::string& path);

// The synthetic first entry of every connection's root directory.
constexpr const char* kChangeRoot = "<change Root>";
// remote is exactly "<change Root>": the host entered the entry.
bool isChangeRootEntry(const std::string& remote);
// remote lies in or is "<change Root>" (with or without trailing "/"): there
// is nothing on the server behind it.
bool isUnderChangeRoot(const std::string& remote);

}  // namespace host_path_scheme
