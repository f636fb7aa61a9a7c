// Which texts can name a connection. A name is a folder at the plugin's
// root, so it must be one path element and must not be one of the plugin's
// own entries there.
#pragma once

#include <string>

namespace connection_names {

// The root entry that opens the connections editor.
constexpr const char kEditorEntry[] = "Connections";
// The root entry that asks for an address and opens it (a connection kept
// in memory only).
constexpr const char kQuickConnectEntry[] = "Quick connect";

// Why the name cannot be used ("" when it can): empty, holding a path
// separator, or one of the two entries above.
std::string problemWith(const std::string& name);

}  // namespace connection_names
