// Month abbreviations of Unix long listings.
#pragma once

#include <cstddef>
#include <map>
#include <string>

// Process-wide map from month abbreviation (exact, case-sensitive) to month
// number 1..12. Written only by initMonthTable(); read by the listing parser.
extern std::map<std::string, int> MonthTable;

// (Re)sets MonthTable to its 13 entries ("Mai" and "May" both give 5).
// Called at plugin initialisation, before any listing is parsed.
void initMonthTable();

// The month number of `name`, 0 when the table does not know it.
int monthNumber(const std::string& name);
// The same for name[0, length), without making a string of it.
int monthNumber(const char* name, size_t length);
