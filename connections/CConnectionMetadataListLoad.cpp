// Reading a connections file into the list.
#include <tinyxml.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unordered_set>

#include "connections/CConnectionMetadataList.h"
#include "connections/connection_names.h"
#include "connections/connection_options_attributes.h"
#include "connections/xml_ampersands.h"
#include "log/CLog.h"
#include "log/CTCLog.h"
#include "platform/secret_store.h"

namespace {

// An absent attribute reads as empty text.
std::string attribute(const TiXmlElement& element, const char* name) {
  const char* value = element.Attribute(name);
  return value ? value : "";
}

// A port is decimal digits only, from 1 to 65535. Anything else ("70000",
// "abc", " 21") is kept as text so that it never reaches another service.
// Nothing given means the standard port.
bool portFrom(const std::string& text, uint16_t* port) {
  *port = 21;
  if (text.empty()) return true;
  if (text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  unsigned long value = std::strtoul(text.c_str(), nullptr, 10);
  if (value < 1 || value > 65535) return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

// Reads a stored secret (`what` names it for the log). A protected value that
// does not decrypt is no secret at all: the user is asked at login, and the
// stored text goes to `undecodable` so that the writer puts it back
// untouched (the key may come back).
void readSecret(const std::string& stored, const std::string& path, const std::string& session, const char* what,
                std::string* clear, std::string* undecodable) {
  if (!secret_store::isProtected(stored)) {
    *clear = stored;  // written in clear by an older version
    return;
  }
  std::string reason;
  if (auto value = secret_store::unprotect(stored, path, &reason)) {
    *clear = *value;
    return;
  }
  *undecodable = stored;
  // The host cuts long lines: what the user must know comes first.
  logError(std::string("CConnectionMetadataList::loadConnections: the stored ") + what + " of \"" + session +
           "\" cannot be read (you will be asked for it; the stored value is kept): " + reason);
}

// The attributes this version reads; every other one is kept on the record.
CConnectionMetadata::Attributes unknownAttributes(const TiXmlElement& element) {
  static const char* const kKnown[] = {"session", "host", "port", "username", "password", "type", "global"};
  CConnectionMetadata::Attributes unknown;
  for (const TiXmlAttribute* a = element.FirstAttribute(); a; a = a->Next()) {
    bool known = false;
    for (const char* name : kKnown) known = known || std::strcmp(a->Name(), name) == 0;
    for (const std::string& name : connection_options_attributes::names()) known = known || name == a->Name();
    if (!known) unknown.emplace_back(a->Name(), a->Value());
  }
  return unknown;
}

void setPassword(CConnectionMetadata* record, const std::string& stored, const std::string& path) {
  std::string clear, undecodable;
  readSecret(stored, path, record->getSession(), "password", &clear, &undecodable);
  record->setPassword(clear);
  record->setUndecodablePassword(undecodable);
}

// The options and the proxy password, protected as the password is.
void setOptions(CConnectionMetadata* record, const TiXmlElement& element, const std::string& path) {
  connection_options_attributes::UnusableTexts unusable;
  ConnectionOptions options =
      connection_options_attributes::read([&](const char* name) { return element.Attribute(name); }, &unusable);
  std::string undecodable;
  readSecret(attribute(element, "proxy_password"), path, record->getSession(), "proxy password",
             &options.proxyPassword, &undecodable);
  record->setOptions(options);
  record->setUnusableOptionTexts(unusable);
  record->setUndecodableProxyPassword(undecodable);
}

// The writer stores every field's bytes as they are, under a declaration that
// names no encoding, which the library would read as UTF-8: a lone byte above
// 0x7F (a name in an ANSI code page) then swallowed the quote after it and the
// file was lost. So bytes are read as bytes, unless a byte-order mark says
// UTF-8 (a hand-edited file), which only the library's own detection skips.
TiXmlEncoding encodingOf(const std::string& text) {
  const bool utf8Mark = text.size() >= 3 && text[0] == '\xEF' && text[1] == '\xBB' && text[2] == '\xBF';
  return utf8Mark ? TIXML_ENCODING_UNKNOWN : TIXML_ENCODING_LEGACY;
}

}  // namespace

namespace {

namespace fs = std::filesystem;

// Names a few of the records, so that a long list still fits a log line.
class NameList {
 public:
  void add(const std::string& name) {
    if (mCount++ < 8) mText += (mText.empty() ? "\"" : ", \"") + name + "\"";
  }
  bool empty() const { return mCount == 0; }
  std::string text() const {
    return mCount > 8 ? mText + " and " + std::to_string(mCount - 8) + " more" : mText;
  }

 private:
  std::string mText;
  size_t mCount = 0;
};

// What a file's records need the user to know, one line per kind.
struct Warnings {
  NameList duplicates, badNames, unusable;
  void report(const std::string& path) const {
    const std::string origin = "CConnectionMetadataList::loadConnections: " + path + ": ";
    if (!duplicates.empty())
      logError(origin + "more than one connection is named " + duplicates.text() +
               "; the first of each name is the one opened (rename the others in the editor)");
    if (!badNames.empty())
      logError(origin + "these names cannot be opened as folders: " + badNames.text() + " (rename them in the editor)");
    if (!unusable.empty())
      logError(origin + "these connections cannot be opened until corrected in the editor: " + unusable.text());
  }
};

bool readWhole(const std::string& path, std::string* text, std::string* problem) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) {
    *problem = "it is not a regular file";
    return false;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    *problem = std::string("it cannot be opened (") + std::strerror(errno) + ")";
    return false;
  }
  std::ostringstream content;
  content << file.rdbuf();
  if (file.bad()) {
    *problem = "reading it failed";
    return false;
  }
  *text = content.str();
  return true;
}

std::string position(int line, int column) {
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// Why the text cannot be read as a connections file, or "". The library
// takes an "&" that starts no reference as a character of its own and drops
// it, so a value would be written back changed: the check is made here.
std::string syntaxProblem(const std::string& text, TiXmlDocument& document, TiXmlEncoding encoding) {
  int line = 0, column = 0;
  if (xml_ampersands::findBare(text, &line, &column))
    return "an \"&\" that starts no reference (write \"&amp;\") at " + position(line, column);
  document.Parse(text.c_str(), nullptr, encoding);
  if (!document.Error()) return "";
  return std::string(document.ErrorDesc()) + " at " + position(document.ErrorRow(), document.ErrorCol());
}

}  // namespace

int CConnectionMetadataList::loadConnections() {
  const std::string path = mXMLFilename;
  if (path.empty()) return 0;
  FileState state;
  std::error_code error;
  state.existed = fs::exists(path, error) || error;
  if (state.existed) state.modified = fs::last_write_time(path, error);

  std::string text, problem;
  TiXmlDocument document;
  const bool blank = state.existed && readWhole(path, &text, &problem) &&
                     text.find_first_not_of(" \t\r\n") == std::string::npos;
  state.content = text;
  if (!state.existed || blank) {
    // Nothing in it to lose: the next save creates the file.
    getLog() << "could not read " << path << endDebug;
    getLog() << "is " << path << " a valid XML file?" << endDebug;
    setFileState(path, state);
    return 0;
  }
  if (problem.empty()) problem = syntaxProblem(text, document, encodingOf(text));
  if (!problem.empty()) {
    getLog() << "could not read " << path << endDebug;
    getLog() << "is " << path << " a valid XML file?" << endDebug;
    logError("CConnectionMetadataList::loadConnections: " + path + " cannot be read: " + problem +
             ". Its connections are kept in it: it is not written until it reads again.");
    state.readable = false;
    state.problem = problem;
    setFileState(path, state);
    return 0;
  }
  getLog() << "reading connections from " << path << endDebug;

  std::unordered_set<std::string> names;
  for (const CConnectionMetadata* r : mRecords) names.insert(r->getSession());
  Warnings warnings;
  Records read;
  bool clearPasswords = false;
  for (const TiXmlNode* top = document.FirstChildElement(); top; top = top->NextSibling()) {
    // Element names play no part: every child element is one connection.
    for (const TiXmlElement* element = top->FirstChildElement(); element; element = element->NextSiblingElement()) {
      auto record = std::make_unique<CConnectionMetadata>();
      record->setSession(attribute(*element, "session"));
      record->setHost(attribute(*element, "host"));
      uint16_t port = 21;
      const std::string portText = attribute(*element, "port");
      if (!portFrom(portText, &port)) record->setUnusablePortText(portText);
      record->setPort(port);
      record->setUsername(attribute(*element, "username"));
      const std::string typeText = attribute(*element, "type");
      const std::optional<ConnectionType> type = typeText.empty() ? NONE : knownType(typeText);
      record->setType(type.value_or(NONE));
      if (!type) record->setUnknownTypeText(typeText);
      record->setGlobal(attribute(*element, "global") == "true");
      record->setUnknownAttributes(unknownAttributes(*element));
      if (!record->isValid()) continue;
      const std::string stored = attribute(*element, "password");
      clearPasswords = clearPasswords || (!stored.empty() && !secret_store::isProtected(stored));
      setPassword(record.get(), stored, path);
      const std::string storedProxy = attribute(*element, "proxy_password");
      clearPasswords = clearPasswords || (!storedProxy.empty() && !secret_store::isProtected(storedProxy));
      setOptions(record.get(), *element, path);
      record->setSourceFile(path);
      if (!names.insert(record->getSession()).second) warnings.duplicates.add(record->getSession());
      if (!connection_names::problemWith(record->getSession()).empty()) warnings.badNames.add(record->getSession());
      if (!record->getUnknownTypeText().empty() || !record->getUnusablePortText().empty() ||
          !connection_options_attributes::problemWith(record->getOptions(), record->getUnusableOptionTexts()).empty())
        warnings.unusable.add(record->getSession());
      read.push_back(record.get());
      addConnection(record.release());
    }
  }
  warnings.report(path);
  state.fingerprint = fingerprintOf(read);
  state.records = recordPrintsOf(read);
  // A password stored in clear by an older version is protected at the next
  // save, changed or not.
  if (clearPasswords) state.fingerprint += "(clear passwords)";
  setFileState(path, state);
  return static_cast<int>(read.size());
}
