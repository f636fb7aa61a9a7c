// Names between a server that speaks UTF-8 and a host whose interface is
// 8-bit (platform/name_encoding: the ANSI code page on Windows, bytes as they
// are elsewhere). A name the host cannot be given exactly is shown with "?"
// and remembered: that text names no file on the server, so a command that
// would carry it back is refused instead of sent.
#pragma once

#include <set>
#include <string>

#include "base/DirEntry.h"

class ServerNameCodec {
 public:
  // The server listed UTF8 in its answer to FEAT.
  void setServerUtf8(bool utf8) { mUtf8 = utf8; }
  bool serverUtf8() const { return mUtf8; }

  // Converts the names and link targets of a listing to the host's form.
  void toHost(DirEntryList::iterator first, DirEntryList::iterator last);
  // A path the server named ("PWD") in the host's form, name by name.
  std::string pathToHost(const std::string& path);

  // The argument of `command` in the server's form; false (with a line in
  // the host log) when a part of it is a name shown with "?".
  bool toServer(const std::string& command, const std::string& argument, std::string& converted) const;

 private:
  std::string hostForm(const std::string& name);

  bool mUtf8 = false;
  // Host forms of the names that lost characters on the way.
  std::set<std::string> mInexact;
};
