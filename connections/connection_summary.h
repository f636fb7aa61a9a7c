// A connection's settings as lines for a person to read ("host: ftp.example"),
// one per field and option, in the file's attribute names. No secret is
// ever among them: of a password only whether one is stored.
#pragma once

#include <string>
#include <vector>

class CConnectionMetadata;

namespace connection_summary {

std::vector<std::string> lines(const CConnectionMetadata& record);

}  // namespace connection_summary
