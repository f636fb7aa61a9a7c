// Finding an "&" in XML text that starts no character or entity reference.
#pragma once

#include <string>

namespace xml_ampersands {

// True when the text holds an "&" outside comments, CDATA sections and
// processing instructions that is not followed by one of the five
// predefined entity names or a character reference and ";". Its position
// (line and column from 1, columns in bytes) goes to *line and *column.
bool findBare(const std::string& text, int* line, int* column);

}  // namespace xml_ampersands
