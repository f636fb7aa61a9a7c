#include "transfer/MonthTable.h"

#include <cstdint>
#include <vector>

std::map<std::string, int> MonthTable;

namespace {
// MonthTable's three-letter names packed into integers, filled with it: the
// parser asks once per line, and the map's string compares were a tenth of
// its time.
struct PackedMonth {
  uint32_t key;
  int month;
};
std::vector<PackedMonth> gPacked;
bool gAllThreeLetters = false;

uint32_t pack(const char* name) {
  return static_cast<uint32_t>(static_cast<unsigned char>(name[0])) |
         static_cast<uint32_t>(static_cast<unsigned char>(name[1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(name[2])) << 16;
}
}  // namespace

void initMonthTable() {
  // "Mai" because some servers send a German abbreviation for May.
  MonthTable = {{"Jan", 1}, {"Feb", 2}, {"Mar", 3}, {"Apr", 4},  {"Mai", 5},  {"May", 5}, {"Jun", 6},
                {"Jul", 7}, {"Aug", 8}, {"Sep", 9}, {"Oct", 10}, {"Nov", 11}, {"Dec", 12}};
  gPacked.clear();
  gAllThreeLetters = true;
  for (const auto& entry : MonthTable) {
    if (entry.first.size() != 3) gAllThreeLetters = false;
    else gPacked.push_back({pack(entry.first.data()), entry.second});
  }
}

int monthNumber(const char* name, size_t length) {
  if (gAllThreeLetters) {
    if (length != 3) return 0;
    const uint32_t key = pack(name);
    for (const PackedMonth& month : gPacked)
      if (month.key == key) return month.month;
    return 0;
  }
  auto found = MonthTable.find(std::string(name, length));
  return found == MonthTable.end() ? 0 : found->second;
}

int monthNumber(const std::string& name) { return monthNumber(name.data(), name.size()); }
