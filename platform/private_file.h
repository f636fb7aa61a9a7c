// A file whose content lets someone in, and which only its user may change:
// a file others could write, or a link to a file elsewhere, is read as
// untrusted; a rewrite puts a file of the user's own in its place.
#pragma once

#include <cstdint>
#include <string>

namespace private_file {

struct Contents {
  enum class State {
    Absent,      // nothing at the path
    Trusted,     // the user's own regular file, changeable by nobody else
    Untrusted,   // see `why`; `content` is what the file holds (empty for a link)
    Unreadable,  // see `why`
  };
  State state = State::Absent;
  std::string content;
  // Untrusted: "is a symbolic link", "belongs to user 1001", "can be
  // changed by other users (mode 0666)", ...; Unreadable: the system's reason.
  std::string why;
};

// Reads the file at `path` without following a link and without letting it
// change between the check and the read. POSIX: trusted when it is a regular
// file owned by this user or root and writable by neither its group nor
// others. Windows: no reparse point, owned by the user, the administrators or
// the system, and no access list entry lets anyone else write it.
Contents read(const std::string& path);

// Puts a new regular file holding `content` at `path`, readable and writable
// by this user only; whatever was at `path` (a link, a file of another mode
// or owner) is replaced, never written through. Written beside it first and
// renamed into place, so a crash leaves the old or the new file whole. The
// directory must exist. False with the reason in *error.
bool replace(const std::string& path, const std::string& content, std::string* error);

// An exclusive lock, across processes, on `path` + ".lock" (made when
// missing, kept afterwards: removing it would let two processes lock two
// different files): read-modify-write of `path` happens under it. Waits
// while another process holds it.
class Lock {
 public:
  explicit Lock(const std::string& path);
  ~Lock();
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

  bool held() const { return mHeld; }
  // Why the lock is not held.
  const std::string& error() const { return mError; }

 private:
  intptr_t mHandle = -1;
  bool mHeld = false;
  std::string mError;
};

}  // namespace private_file
