#include "connections/connections_file_merge.h"

#include <map>
#include <set>
#include <utility>

namespace connections_file {

namespace {

using Records = CConnectionMetadataList::Records;

// A session name and which of that name it is, in file order.
using Key = std::pair<std::string, int>;

template <typename Item, typename NameOf>
std::vector<std::pair<Key, Item>> keyed(const std::vector<Item>& items, NameOf nameOf) {
  std::map<std::string, int> seen;
  std::vector<std::pair<Key, Item>> out;
  out.reserve(items.size());
  for (const Item& item : items) {
    const std::string& name = nameOf(item);
    out.emplace_back(Key{name, seen[name]++}, item);
  }
  return out;
}

std::string printOf(CConnectionMetadata* record) { return CConnectionMetadataList::fingerprintOf({record}); }

}  // namespace

Merged merge(const Records& mine, const std::vector<std::pair<std::string, std::string>>& base,
             const Records& theirs) {
  std::map<Key, std::string> basePrints;
  using Print = std::pair<std::string, std::string>;
  for (const auto& [key, entry] : keyed(base, [](const Print& r) -> const std::string& { return r.first; }))
    basePrints.emplace(key, entry.second);
  const auto theirsKeyed = keyed(theirs, [](CConnectionMetadata* r) -> const std::string& { return r->getSession(); });
  std::map<Key, CConnectionMetadata*> theirsByKey(theirsKeyed.begin(), theirsKeyed.end());

  Merged merged;
  std::set<Key> mineKeys;
  std::set<std::string> replaced;
  auto noteReplaced = [&](const std::string& name) {
    if (replaced.insert(name).second) merged.replaced.push_back(name);
  };
  for (auto& [key, record] : keyed(mine, [](CConnectionMetadata* r) -> const std::string& { return r->getSession(); })) {
    mineKeys.insert(key);
    const auto was = basePrints.find(key);
    const auto now = theirsByKey.find(key);
    const std::string print = printOf(record);
    const bool touched = was == basePrints.end() || was->second != print;
    if (now == theirsByKey.end()) {
      // Gone from the file: removed there, unless it never was in it.
      if (touched) {
        merged.records.push_back(record);
        if (was != basePrints.end()) noteReplaced(key.first);
      }
      continue;
    }
    const std::string theirPrint = printOf(now->second);
    if (theirPrint == print) {
      merged.records.push_back(record);
    } else if (!touched) {
      merged.records.push_back(now->second);
      merged.taken.push_back(now->second);
    } else {
      merged.records.push_back(record);
      if (was == basePrints.end() || was->second != theirPrint) noteReplaced(key.first);
    }
  }
  // Removed by the editor: stays removed, also when the file changed it.
  for (const auto& [key, print] : basePrints) {
    if (mineKeys.count(key)) continue;
    const auto now = theirsByKey.find(key);
    if (now != theirsByKey.end() && printOf(now->second) != print) noteReplaced(key.first);
  }
  for (const auto& [key, record] : theirsKeyed) {
    if (mineKeys.count(key) || basePrints.count(key)) continue;
    merged.records.push_back(record);
    merged.taken.push_back(record);
  }
  return merged;
}

}  // namespace connections_file
