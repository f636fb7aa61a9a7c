/*
 * Converts names from UTF-8 to the host's 8-bit form on the way in and back to UTF-8 on the way
 * out. Names coming in pass through hostForm, which keeps each lossy result in mInexact; toServer
 * looks there, so a name can be refused only after it has been converted once. While mUtf8 is
 * false, text passes unchanged both ways.
 */
#include "ftp/ServerNameCodec.h"

#include "ftp/error_report.h"
#include "log/CLog.h"
#include "platform/name_encoding.h"

std::string ServerNameCodec::hostForm(const std::string& name) {
  std::string host;
  if (name_encoding::utf8ToHost(name, host)) return host;
  // On failure host still holds the lossy text. Insert reports true for a new text alone, so
  // repeated listings, or two names that both become "a?", log one line.
  if (mInexact.insert(host).second)
    getLog() << "ServerNameCodec: the server's name \"" << host
             << "\" holds characters this system's code page cannot show (each is a \"?\"); it is listed, but "
                "cannot be opened, copied, renamed or deleted from here"
             << endLog;
  return host;
}

void ServerNameCodec::toHost(DirEntryList::iterator first, DirEntryList::iterator last) {
  if (!mUtf8) return;
  for (auto entry = first; entry != last; ++entry) {
    entry->mName = hostForm(entry->mName);
    if (!entry->mLinkTarget.empty()) entry->mLinkTarget = hostForm(entry->mLinkTarget);
  }
}

std::string ServerNameCodec::pathToHost(const std::string& path) {
  if (!mUtf8) return path;
  std::string host;
  for (size_t start = 0; start <= path.size();) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    // Going part by part stores single names in mInexact, which is the unit toServer looks up.
    host += hostForm(path.substr(start, end - start));
    if (end < path.size()) host += '/';
    start = end + 1;
  }
  return host;
}

bool ServerNameCodec::toServer(const std::string& command, const std::string& argument,
                               std::string& converted) const {
  if (!mUtf8) {
    converted = argument;
    return true;
  }
  for (size_t start = 0; !mInexact.empty() && start <= argument.size();) {
    size_t end = argument.find('/', start);
    if (end == std::string::npos) end = argument.size();
    const std::string part = argument.substr(start, end - start);
    if (mInexact.count(part) != 0) {
      error_report::reportError(command + " not sent: \"" + part +
                                "\" stands for a server name this system's code page cannot hold, and would "
                                "name another file");
      return false;
    }
    start = end + 1;
  }
  converted = name_encoding::hostToUtf8(argument);
  return true;
}
