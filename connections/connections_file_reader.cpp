// Reading a connections file into the list.
#include <tinyxml.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "connections/CConnectionMetadataList.h"
#include "log/CLog.h"
#include "log/CTCLog.h"
#include "platform/secret_store.h"

namespace {

// An absent attribute reads as empty text.
std::string attribute(const TiXmlElement& element, const char* name) {
  const char* value = element.Attribute(name);
  return value ? value : "";
}

// C decimal conversion (blanks, sign, digits up to the first other
// character), kept modulo 65536. Nothing given means the standard port.
uint16_t portFrom(const std::string& text) {
  if (text.empty()) return 21;
  long value = std::strtol(text.c_str(), nullptr, 10);
  return static_cast<uint16_t>(static_cast<unsigned long>(value));
}

// Fills the record's password. A protected value that does not decrypt is no
// password at all: the user is asked at login, and the stored text is kept
// so that the writer puts it back untouched (the key may come back).
void setPassword(CConnectionMetadata* record, const std::string& stored, const std::string& path) {
  if (!secret_store::isProtected(stored)) {
    record->setPassword(stored);  // written in clear by an older version
    return;
  }
  std::string reason;
  if (auto clear = secret_store::unprotect(stored, path, &reason)) {
    record->setPassword(*clear);
    return;
  }
  record->setUndecodablePassword(stored);
  // The host cuts long lines: what the user must know comes first.
  logError("CConnectionMetadataList::loadConnections: the stored password of \"" + record->getSession() +
           "\" cannot be read (you will be asked for it; the stored value is kept): " + reason);
}

// The writer stores every field's bytes as they are, under a declaration that
// names no encoding, which the library would read as UTF-8: a lone byte above
// 0x7F (a name in an ANSI code page) then swallowed the quote after it and the
// file was lost. So bytes are read as bytes, unless a byte-order mark says
// UTF-8 (a hand-edited file), which only the library's own detection skips.
TiXmlEncoding encodingOf(const std::string& path) {
  char head[3] = {};
  std::ifstream file(path, std::ios::binary);
  file.read(head, sizeof(head));
  const bool utf8Mark = file.gcount() == 3 && head[0] == '\xEF' && head[1] == '\xBB' && head[2] == '\xBF';
  return utf8Mark ? TIXML_ENCODING_UNKNOWN : TIXML_ENCODING_LEGACY;
}

}  // namespace

int CConnectionMetadataList::loadConnections() {
  const std::string path = mXMLFilename;
  if (path.empty()) return 0;
  TiXmlDocument document;
  // The library would take a directory for a file of endless length.
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error) || !document.LoadFile(path.c_str(), encodingOf(path))) {
    getLog() << "could not read " << path << endDebug;
    getLog() << "is " << path << " a valid XML file?" << endDebug;
    return 0;
  }
  getLog() << "reading connections from " << path << endDebug;

  int count = 0;
  for (const TiXmlNode* top = document.FirstChildElement(); top; top = top->NextSibling()) {
    // Element names play no part: every child element is one connection.
    for (const TiXmlElement* element = top->FirstChildElement(); element; element = element->NextSiblingElement()) {
      auto record = std::make_unique<CConnectionMetadata>();
      record->setSession(attribute(*element, "session"));
      record->setHost(attribute(*element, "host"));
      record->setPort(portFrom(attribute(*element, "port")));
      record->setUsername(attribute(*element, "username"));
      record->setType(typeFromString(attribute(*element, "type")));
      record->setGlobal(attribute(*element, "global") == "true");
      if (!record->isValid()) continue;
      setPassword(record.get(), attribute(*element, "password"), path);
      addConnection(record.release());
      ++count;
    }
  }
  return count;
}
