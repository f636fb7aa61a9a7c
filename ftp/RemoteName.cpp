/*
 * Splits a checked path at its last "/" and converts only the leaf; check() has to succeed before
 * toServer().
 */
#include "ftp/RemoteName.h"

#include "ftp/ServerNameCodec.h"
#include "ftp/command_argument.h"

bool RemoteName::check(const char* command, const std::string& path, RemoteName& name) {
  if (!argumentIsSafe(command, path)) return false;
  // A fresh value drops any earlier server form, so sendable() is false until toServer() runs
  // again.
  name = RemoteName();
  name.mCommand = command;
  name.mPath = path;
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos) name.mDirectory = path.substr(0, slash);
  name.mLeaf = slash == std::string::npos ? path : path.substr(slash + 1);
  return true;
}

bool RemoteName::toServer(const ServerNameCodec& names) {
  mSendable = names.toServer(mCommand, mLeaf, mServerLeaf);
  return mSendable;
}
