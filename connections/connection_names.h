// Which texts can name a connection. A name is a folder at the plugin's
// root, so it must be one path element and must not be the editor's entry.
#pragma once

#include <string>

namespace connection_names {

// The root entry that opens the connections editor.
constexpr const char kEditorEntry[] = "Connections";

// Why the name cannot be used ("" when it can): empty, holding a path
// separator, or the editor's entry.
std::string problemWith(const std::string& name);

}  // namespace connection_names
