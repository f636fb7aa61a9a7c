// Names between the server's form and the host's 8-bit interface
// (platform/name_encoding: the ANSI code page on Windows, UTF-8 elsewhere).
// The server's form is what its connection names: UTF-8 (chosen, or offered
// in FEAT under "auto"), a legacy code page (platform/code_page), or, for a
// server that offers no UTF-8 under "auto", its bytes as they are.
//
// A name the host cannot be given exactly is shown with "?" and remembered:
// that text names no file on the server, so a command that would carry it
// back is refused instead of sent. So is a name the server's code page
// cannot hold.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "base/DirEntry.h"
#include "platform/code_page.h"

class ServerNameCodec {
 public:
  // The connection's choice: "auto", "UTF-8" or a code page's name. A name
  // this system cannot convert leaves the choice at "auto", with a line.
  void setEncoding(const std::string& encoding);
  // The server listed UTF8 in its answer to FEAT; it decides under "auto".
  void setServerUtf8(bool utf8) { mUtf8 = utf8; }

  // Names go to the server in UTF-8 (so "OPTS UTF8 ON" is worth sending).
  bool speaksUtf8() const { return form() == Form::kUtf8; }
  // The code page the connection chose; null for "auto" and "UTF-8".
  const CodePage* codePage() const { return mPage.get(); }

  // Converts the names and link targets of a listing to the host's form.
  void toHost(DirEntryList::iterator first, DirEntryList::iterator last);
  // A path the server named ("PWD") in the host's form, name by name.
  std::string pathToHost(const std::string& path);

  // The argument of `command` in the server's form; false (with a line in
  // the host log) when a part of it is a name shown with "?", or holds a
  // character the server's code page cannot hold.
  bool toServer(const std::string& command, const std::string& argument, std::string& converted) const;

 private:
  enum class Form { kAsIs, kUtf8, kCodePage };
  Form form() const;
  std::string hostForm(const std::string& name);
  std::string hostFormFromPage(const std::string& name);
  void remember(const std::string& host, const std::string& why);

  bool mUtf8 = false;
  bool mUtf8Chosen = false;
  std::unique_ptr<CodePage> mPage;
  // Host forms of the names that lost characters on the way.
  std::set<std::string> mInexact;
};
