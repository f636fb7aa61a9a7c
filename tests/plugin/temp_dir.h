// The plugin tests' folders and connections files.
#pragma once

#include <initializer_list>
#include <string>

#include "tests/support/temp_dir.h"

using kestrel::test::TempDir;

// A connections file with one plain record per name.
inline std::string connectionsXml(std::initializer_list<const char*> names, bool global = false) {
  std::string xml = "<?xml version=\"1.0\" ?>\n<connections>\n";
  for (const char* name : names)
    xml += std::string("    <connection session=\"") + name +
           "\" host=\"127.0.0.1\" port=\"21\" username=\"u\" password=\"\" type=\"NONE\" global=\"" +
           (global ? "true" : "false") + "\" />\n";
  return xml + "</connections>\n";
}
