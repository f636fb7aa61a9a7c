/*
 * Passes bytes through, so even a name that is not valid UTF-8 converts successfully.
 */
#include "platform/name_encoding.h"

namespace name_encoding {

bool utf8ToHost(const std::string& utf8, std::string& host) {
  host = utf8;
  return true;
}

std::string hostToUtf8(const std::string& host) { return host; }

}  // namespace name_encoding
