#include "transfer/MonthTable.h"

std::map<std::string, int> MonthTable;

void initMonthTable() {
  // "Mai" because some servers send a German abbreviation for May.
  MonthTable = {{"Jan", 1}, {"Feb", 2}, {"Mar", 3}, {"Apr", 4},  {"Mai", 5},  {"May", 5}, {"Jun", 6},
                {"Jul", 7}, {"Aug", 8}, {"Sep", 9}, {"Oct", 10}, {"Nov", 11}, {"Dec", 12}};
}

int monthNumber(const std::string& name) {
  auto found = MonthTable.find(name);
  return found == MonthTable.end() ? 0 : found->second;
}
