/*
 * Passes text through byte for byte, so here toNarrow cannot refuse a name.
 */
#include "host/plugin_text.h"

namespace plugin_text {

bool preferWide() { return false; }

bool toNarrow(const std::string& utf8, std::string& narrow) {
  narrow = utf8;
  return true;
}

std::string fromNarrow(const std::string& narrow) { return narrow; }

}  // namespace plugin_text
