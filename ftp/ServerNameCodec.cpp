/*
 * Converts names both ways: listings and PWD paths to the host's form, command arguments to the
 * server's. form() picks the conversion anew for each call, and with a code page UTF-8 is the step
 * in between. Names that would not survive the way back are collected in mInexact while they are
 * converted to the host's form, and toServer() refuses them later, so it can only catch names that
 * have passed through toHost() or pathToHost() since the encoding last changed.
 */
#include "ftp/ServerNameCodec.h"

#include <algorithm>

#include "ftp/error_report.h"
#include "log/CLog.h"
#include "platform/name_encoding.h"

void ServerNameCodec::setEncoding(const std::string& encoding) {
  const bool utf8 = encoding == "UTF-8";
  const bool page = !utf8 && !encoding.empty() && encoding != "auto";
  // An unchanged choice keeps the open page and mInexact. A page that failed to open left mPage
  // null, so naming it again tries, and may log, once more.
  if (utf8 == mUtf8Chosen && page == (mPage != nullptr) && (!page || mPage->name() == encoding)) return;
  // A name shown with "?" under another form may be exact in this one.
  mInexact.clear();
  mUtf8Chosen = utf8;
  mPage.reset();
  if (!page) return;
  mPage = CodePage::open(encoding);
  if (!mPage)
    getLog().log("ServerNameCodec: this system cannot convert names to and from \"" + encoding +
                 "\"; the server's names are taken as they are");
}

// An open code page outranks UTF-8 offered in FEAT; mUtf8 matters only when the connection chose
// neither.
ServerNameCodec::Form ServerNameCodec::form() const {
  if (mPage) return Form::kCodePage;
  return mUtf8Chosen || mUtf8 ? Form::kUtf8 : Form::kAsIs;
}

// The set also limits the log: two server names both shown as "a?.txt" share one entry and one
// line.
void ServerNameCodec::remember(const std::string& host, const std::string& why) {
  if (mInexact.insert(host).second)
    getLog() << "ServerNameCodec: the server's name \"" << host << "\" " << why
             << "; it is listed, but cannot be opened, copied, renamed or deleted from here" << endLog;
}

// Needs mPage set, which form() == kCodePage ensures. Decoding errors are reported before display
// errors, and the way back is tried only when both steps succeeded.
std::string ServerNameCodec::hostFormFromPage(const std::string& name) {
  std::string utf8;
  const bool decoded = mPage->toUtf8(name, utf8);
  std::string host;
  const bool shown = name_encoding::utf8ToHost(utf8, host);
  if (!decoded) {
    remember(host, "holds bytes that are no characters of " + mPage->name() + " (each is a \"?\")");
  } else if (!shown) {
    remember(host, "holds characters this system's code page cannot show (each is a \"?\")");
  } else {
    // A page may give two byte sequences the same character: the name sent
    // back would then be the other one's.
    std::string back;
    if (!mPage->fromUtf8(utf8, back) || back != name)
      remember(host, "is written in " + mPage->name() + " in a way that reads the same as another name");
  }
  return host;
}

std::string ServerNameCodec::hostForm(const std::string& name) {
  switch (form()) {
    case Form::kAsIs: return name;
    case Form::kCodePage: return hostFormFromPage(name);
    case Form::kUtf8: break;
  }
  std::string host;
  if (!name_encoding::utf8ToHost(name, host))
    remember(host, "holds characters this system's code page cannot show (each is a \"?\")");
  return host;
}

void ServerNameCodec::toHost(DirEntryList::iterator first, DirEntryList::iterator last) {
  if (form() == Form::kAsIs) return;
  for (auto entry = first; entry != last; ++entry) {
    entry->mName = hostForm(entry->mName);
    if (!entry->mLinkTarget.empty()) entry->mLinkTarget = hostForm(entry->mLinkTarget);
  }
}

// Each name is converted alone so that mInexact holds single names, the unit toServer() looks up.
// "/a/b" is handled as "", "a" and "b", with the slashes put back between them.
std::string ServerNameCodec::pathToHost(const std::string& path) {
  if (form() == Form::kAsIs) return path;
  std::string host;
  for (size_t start = 0; start <= path.size();) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    host += hostForm(path.substr(start, end - start));
    if (end < path.size()) host += '/';
    start = end + 1;
  }
  return host;
}

bool ServerNameCodec::toServer(const std::string& command, const std::string& argument,
                               std::string& converted) const {
  const Form how = form();
  if (how == Form::kAsIs) {
    converted = argument;
    return true;
  }
  // Parts are compared with the remembered texts, not searched for "?", so a name that really
  // contains one passes unless the same text was remembered. One such folder in the path refuses
  // the whole argument.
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
  // From here `converted` holds UTF-8 even if the page then refuses the name, so callers may use
  // it only after true.
  converted = name_encoding::hostToUtf8(argument);
  if (how == Form::kUtf8) return true;
  std::string bytes;
  // A page whose bytes for a character may be a "/" or a line end (as in
  // ISO-2022-JP) would put another name, or a second command, on the line.
  const auto slashes = [](const std::string& text) { return std::count(text.begin(), text.end(), '/'); };
  // The length 3 keeps the zero byte in the searched set; a plain literal would end before it.
  if (!mPage->fromUtf8(converted, bytes) || slashes(bytes) != slashes(argument) ||
      bytes.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
    error_report::reportError(command + " not sent: \"" + argument + "\" holds characters that " + mPage->name() +
                              ", the server's code page, cannot hold");
    return false;
  }
  converted = bytes;
  return true;
}
