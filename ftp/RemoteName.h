// A remote path the host named, checked once at the session's door: it
// holds no line break and no zero byte, so no part of it can put a second
// command on the control connection. Below the door the session and the
// control channel take this value, never the bare string.
//
// The path is relative to the connection's root, with "/" between names. Its
// leaf goes to the server in the server's form, made once the session knows
// that form (toServer), after the "CWD" to its directory.
#pragma once

#include <string>

class ServerNameCodec;

class RemoteName {
 public:
  // False, with a line naming `command` in the host log, when `path` holds
  // a line break or a zero byte.
  static bool check(const char* command, const std::string& path, RemoteName& name);

  // As the host gave it.
  const std::string& path() const { return mPath; }
  // The directory part ("" for the root) and the last name, in the host's form.
  const std::string& directory() const { return mDirectory; }
  const std::string& leaf() const { return mLeaf; }
  // The command it was checked for ("RETR", "MKD", ...).
  const std::string& command() const { return mCommand; }

  // Makes the leaf's server form; false (with a line in the host log) when
  // the leaf stands for a server name shown with "?", which the server
  // would take for another file.
  bool toServer(const ServerNameCodec& names);
  // toServer() has made the form that is sent.
  bool sendable() const { return mSendable; }
  const std::string& serverLeaf() const { return mServerLeaf; }

 private:
  std::string mPath;
  std::string mDirectory;
  std::string mLeaf;
  std::string mCommand;
  std::string mServerLeaf;
  bool mSendable = false;
};
