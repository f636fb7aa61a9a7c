#pragma once

#include <cstdint>
#include <string>

// The port as the connections editor reads its field: C-style decimal
// (leading blanks, an optional sign, the digits up to the first other
// character; none gives 0), kept modulo 65536. "65537" gives 1, "abc" 0.
uint16_t portFromText(const std::string& text);
