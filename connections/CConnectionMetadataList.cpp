#include "connections/CConnectionMetadataList.h"

#include <algorithm>

void CConnectionMetadataList::addConnection(CConnectionMetadata* record) {
  adopt(record);
  mRecords.push_back(record);
}

void CConnectionMetadataList::adopt(CConnectionMetadata* record) {
  if (!record) return;
  for (const auto& owned : mOwned)
    if (owned.get() == record) return;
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
  if (text.empty()) return NONE;
  static const struct {
    const char* text;
    ConnectionType type;
  } kTypes[] = {{"AUTH SSL", AUTH_SSL}, {"AUTH TLS", AUTH_TLS}, {"AUTH TLS SECURE", AUTH_TLS_SECURE},
                {"NONE", NONE},         {"PLAIN", PLAIN},       {"SSL", SSL}};
  for (const auto& entry : kTypes)
    if (text == entry.text) return entry.type;
  return NONE;
}

std::string CConnectionMetadataList::typeToString(int type) {
  static const char* const kTexts[] = {"NONE", "PLAIN", "SSL", "AUTH SSL", "AUTH TLS", "AUTH TLS SECURE"};
  if (type < 0 || type > 5) return "NONE";
  return kTexts[type];
}
