#include "listing/MonthTable.h"

#include <cstdint>
#include <cstring>
#include <vector>

std::map<std::string, int> MonthTable;

namespace {

struct MonthName {
  const char* name;
  int month;
};

// What strftime's %b gives in each locale (glibc's locale data), so what a
// server that lists through the C library or `ls` sends. English first: the
// lookup stops at the first match. fr_CA and fr_BE write "jui" for both June
// and July, so it is left out and such dates stay unknown. A name with a
// character beyond ASCII comes twice: UTF-8, then Latin-1.
const MonthName kMonthNames[] = {
    // English
    {"Jan", 1}, {"Feb", 2}, {"Mar", 3}, {"Apr", 4}, {"May", 5}, {"Jun", 6},
    {"Jul", 7}, {"Aug", 8}, {"Sep", 9}, {"Oct", 10}, {"Nov", 11}, {"Dec", 12},
    // German (de_DE; de_AT writes "J\u00e4n")
    {"M\xC3\xA4r", 3}, {"M\xE4r", 3}, {"Mai", 5}, {"Okt", 10}, {"Dez", 12}, {"J\xC3\xA4n", 1}, {"J\xE4n", 1},
    // French (fr_FR)
    {"janv.", 1}, {"f\xC3\xA9vr.", 2}, {"f\xE9vr.", 2}, {"mars", 3}, {"avril", 4}, {"mai", 5}, {"juin", 6},
    {"juil.", 7}, {"ao\xC3\xBBt", 8}, {"ao\xFBt", 8}, {"sept.", 9}, {"oct.", 10}, {"nov.", 11},
    {"d\xC3\xA9" "c.", 12}, {"d\xE9" "c.", 12},
    // French (fr_CA, fr_BE); their "mar", "sep", "oct", "nov" come below
    {"jan", 1}, {"f\xC3\xA9v", 2}, {"f\xE9v", 2}, {"avr", 4}, {"jun", 6}, {"ao\xC3\xBB", 8}, {"ao\xFB", 8},
    {"d\xC3\xA9" "c", 12}, {"d\xE9" "c", 12},
    // Spanish (es_ES)
    {"ene", 1}, {"feb", 2}, {"mar", 3}, {"abr", 4}, {"may", 5}, {"jul", 7}, {"ago", 8}, {"sep", 9},
    {"oct", 10}, {"nov", 11}, {"dic", 12},
    // Italian (it_IT)
    {"gen", 1}, {"apr", 4}, {"mag", 5}, {"giu", 6}, {"lug", 7}, {"set", 9}, {"ott", 10},
    // Dutch (nl_NL)
    {"mrt", 3}, {"mei", 5}, {"aug", 8}, {"okt", 10}, {"dec", 12},
    // Swedish (sv_SE)
    {"maj", 5},
};

// Every name fits in eight bytes: packed with its length into one integer,
// a lookup is a handful of integer compares instead of string compares.
struct PackedMonth {
  uint64_t key;
  uint8_t length;
  int month;
};
std::vector<PackedMonth> gPacked;

constexpr size_t kMaxPacked = 8;

uint64_t pack(const char* name, size_t length) {
  uint64_t key = 0;
  std::memcpy(&key, name, length);
  return key;
}

}  // namespace

void initMonthTable() {
  MonthTable.clear();
  gPacked.clear();
  for (const MonthName& entry : kMonthNames) {
    MonthTable.emplace(entry.name, entry.month);
    const size_t length = std::strlen(entry.name);
    gPacked.push_back({pack(entry.name, length), static_cast<uint8_t>(length), entry.month});
  }
}

int monthNumber(const char* name, size_t length) {
  if (length == 0 || length > kMaxPacked) return 0;
  const uint64_t key = pack(name, length);
  for (const PackedMonth& month : gPacked)
    if (month.key == key && month.length == length) return month.month;
  return 0;
}

int monthNumber(const std::string& name) { return monthNumber(name.data(), name.size()); }
