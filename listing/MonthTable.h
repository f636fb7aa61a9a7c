// Month names of Unix long listings, as servers in common locales print them.
#pragma once

#include <cstddef>
#include <map>
#include <string>

// Process-wide map from month name (a whole token, exact bytes) to month
// number 1..12: the English abbreviations and those of German, French,
// Spanish, Italian, Dutch and Swedish servers, in UTF-8 and in Latin-1.
// Written only by initMonthTable(); read by the listing parser.
extern std::map<std::string, int> MonthTable;

// (Re)sets MonthTable. Called at plugin initialisation, before any listing
// is parsed.
void initMonthTable();

// The month number of `name`, 0 when the table does not know it.
int monthNumber(const std::string& name);
// The same for name[0, length), without making a string of it.
int monthNumber(const char* name, size_t length);
