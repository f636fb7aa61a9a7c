#include "connections/CConnectionMetadataList.h"

#include <algorithm>

#include "connections/connection_options_attributes.h"

void CConnectionMetadataList::addConnection(CConnectionMetadata* record) {
  adopt(record);
  mRecords.push_back(record);
}

// A record already owned is skipped, since a second unique_ptr to it would delete it twice.
void CConnectionMetadataList::adopt(CConnectionMetadata* record) {
  // A set, not a walk over every record: loading a large file appends one
  // record at a time.
  if (!record || !mOwnedIndex.insert(record).second) return;
  mOwned.emplace_back(record);
}

void CConnectionMetadataList::setConnections(const Records& records) {
  for (CConnectionMetadata* record : records) adopt(record);
  mRecords = records;
}

CConnectionMetadata* CConnectionMetadataList::findBySession(const std::string& name) const {
  if (name.empty()) return nullptr;
  auto it = std::find_if(mRecords.begin(), mRecords.end(),
                         [&](CConnectionMetadata* r) { return r->getSession() == name; });
  return it == mRecords.end() ? nullptr : *it;
}

ConnectionType CConnectionMetadataList::typeFromString(const std::string& text) {
  // Unknown text becomes NONE here; loading calls knownType instead, to tell it from a real NONE.
  return knownType(text).value_or(NONE);
}

std::optional<ConnectionType> CConnectionMetadataList::knownType(const std::string& text) {
  static const struct {
    const char* text;
    ConnectionType type;
  } kTypes[] = {{"AUTH SSL", AUTH_SSL}, {"AUTH TLS", AUTH_TLS}, {"AUTH TLS SECURE", AUTH_TLS_SECURE},
                {"NONE", NONE},         {"PLAIN", PLAIN},       {"SSL", SSL}};
  for (const auto& entry : kTypes)
    if (text == entry.text) return entry.type;
  return std::nullopt;
}

const CConnectionMetadataList::FileState* CConnectionMetadataList::fileState(const std::string& path) const {
  auto it = mFiles.find(path);
  return it == mFiles.end() ? nullptr : &it->second;
}

std::string CConnectionMetadataList::fingerprintOf(const Records& records) {
  std::string text;
  for (const CConnectionMetadata* r : records) {
    for (const std::string* field : {&r->getSession(), &r->getHost(), &r->getUsername(), &r->getPassword(),
                                     &r->getUndecodablePassword(), &r->getUnknownTypeText(),
                                     &r->getUnusablePortText()}) {
      text += std::to_string(field->size());
      text += ':';
      text += *field;
    }
    for (const auto& attribute : r->getUnknownAttributes())
      for (const std::string* part : {&attribute.first, &attribute.second})
        text += std::to_string(part->size()) + "=" + *part;
    // The proxy password in clear: a changed password must change the text.
    for (const auto& option : connection_options_attributes::toWrite(
             r->getOptions(), r->getUnusableOptionTexts(),
             r->getOptions().proxyPassword.empty() ? r->getUndecodableProxyPassword() : r->getOptions().proxyPassword))
      text += std::to_string(option.first.size() + option.second.size() + 1) + ":" + option.first + "=" +
              option.second;
    text += std::to_string(r->getPort()) + "/" + std::to_string(r->getType()) + (r->isGlobal() ? "g" : "u") + ";";
  }
  return text;
}

std::vector<std::pair<std::string, std::string>> CConnectionMetadataList::recordPrintsOf(const Records& records) {
  std::vector<std::pair<std::string, std::string>> prints;
  prints.reserve(records.size());
  for (CConnectionMetadata* r : records) prints.emplace_back(r->getSession(), fingerprintOf({r}));
  return prints;
}

std::string CConnectionMetadataList::typeToString(int type) {
  // Indexed by the type's number, so the order must follow the values of ConnectionType.
  static const char* const kTexts[] = {"NONE", "PLAIN", "SSL", "AUTH SSL", "AUTH TLS", "AUTH TLS SECURE"};
  if (type < 0 || type > 5) return "NONE";
  return kTexts[type];
}
