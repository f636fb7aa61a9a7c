#include "connections/connection_names.h"

namespace connection_names {

std::string problemWith(const std::string& name) {
  if (name.empty()) return "the name is empty";
  // Both separators: a file may travel between the Windows and Linux hosts.
  if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos)
    return "a name cannot hold \"/\" or \"\\\"";
  if (name == kEditorEntry) return "\"Connections\" is the name of the editor's own entry";
  if (name == kQuickConnectEntry) return "\"Quick connect\" is the name of the plugin's own entry";
  return "";
}

}  // namespace connection_names
