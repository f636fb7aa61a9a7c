// Writing a connections file without ever leaving it half-written.
#pragma once

#include <string>

namespace connections_file {

// Who may read a file that does not exist yet. An existing file keeps its
// own permissions and owner.
enum class NewFileAccess {
  kOwnerOnly,     // the user file
  kEveryoneReads  // the global file
};

// Replaces the whole content of the file at path. A symbolic link is
// followed to its target, which is replaced, not the link. The new content is
// written to a temporary file beside the target and renamed over it, so a
// crash leaves either the old or the new file whole. Where that is not
// possible but the file itself is writable (a directory closed to us, an
// owner we cannot give the new file), the file is rewritten in place.
// Returns false with a reason in *error; the old file is then unchanged.
bool replaceFile(const std::string& path, const std::string& content, NewFileAccess access, std::string* error);

// Creates the directory and its missing parents, closed to other users.
bool createDirectories(const std::string& directory, std::string* error);
// The same for a directory every user reads from (the global file's).
bool createSharedDirectories(const std::string& directory, std::string* error);

// Whether this process may write the file: replace it, or create it together
// with its missing directories.
bool mayWrite(const std::string& path);

namespace testing {
// Called with the temporary file's path after it is complete and before it
// is renamed over the target; null (the default) for none. For tests only.
void setBeforeRenameHook(void (*hook)(const std::string& tempPath));
}  // namespace testing

}  // namespace connections_file
