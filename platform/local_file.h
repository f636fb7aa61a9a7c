// The local file system as a transfer needs it: an existence test that does
// not follow links, a new file beside a target, putting it in place, and
// reading a file to upload.
//
// Paths are the host's local paths in the call's 8-bit text (host_text.h);
// on Windows they are held to the length the call's form allows the host.
// Every operation leaves the system's error number in errno when it fails.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace local_file {

// Whether anything is at the path: a file, a folder, a link (dangling or
// not). Looks at the entry itself, never at what a link names, and needs no
// read access to it. An entry that cannot be examined (a folder on the way
// that may not be searched) counts as there: the host then asks before
// anything is written.
bool entryExists(const std::string& path);

// A regular file at the path itself (no link): true with its size.
bool regularFileSize(const std::string& path, uint64_t& size);

// Creates a new, empty file beside `target` (same folder, a name of its own
// that no entry had) for writing in binary, unbuffered. When `target` is a
// regular file (not a link) the new one gets its permission bits, so that
// putting it in place changes the content only. Null on failure; `newPath`
// is then empty.
std::FILE* createBeside(const std::string& target, std::string& newPath);

// Puts `from` in place of `to` in one step, replacing what is at `to`
// (a link is replaced, not followed).
bool replace(const std::string& from, const std::string& to);

// Opens an existing regular file for appending; a link is refused (ELOOP),
// so bytes never go through it. `size` is the size it had.
std::FILE* openForAppend(const std::string& path, uint64_t& size);

// Opens an existing file for reading in binary.
std::FILE* openForRead(const std::string& path);

// Cuts an open file back to `size`.
bool truncate(std::FILE* file, uint64_t size);

// Removes a file; false when it could not be removed (it may be gone).
bool remove(const std::string& path);

// A file's last-modification time as a host file time (100 ns units since
// 1601-01-01 UTC); follows links.
bool modificationTime(const std::string& path, uint64_t& fileTime);
// Sets it, leaving the access time as it is.
bool setModificationTime(const std::string& path, uint64_t fileTime);

}  // namespace local_file
