/*
 * Extracts the quoted path from a PWD reply and compares server paths purely as text, so "." and
 * ".." are not resolved. The output parameters are written on success alone.
 */
#include "ftp/directory_resolution.h"

namespace directory_resolution {
namespace {

// "/srv//" becomes "/srv" and "//" becomes "/", while an empty path stays empty so that
// relativeToBase can refuse it.
std::string withoutTrailingSlashes(const std::string& path) {
  const size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return path.empty() ? path : "/";
  return path.substr(0, end + 1);
}

}  // namespace

bool parsePwdReply(const std::string& text, std::string& directory) {
  const size_t open = text.find('"');
  if (open == std::string::npos) return false;
  std::string name;
  for (size_t i = open + 1; i < text.size(); ++i) {
    if (text[i] != '"') {
      name += text[i];
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '"') {
      name += '"';
      ++i;
      continue;
    }
    if (name.empty()) return false;
    directory = name;
    return true;
  }
  return false;
}

bool relativeToBase(const std::string& base, const std::string& absolute, std::string& relative) {
  const std::string from = withoutTrailingSlashes(base);
  const std::string to = withoutTrailingSlashes(absolute);
  if (from.empty() || to.empty()) return false;
  if (to == from) {
    relative.clear();
    return true;
  }
  // The added slash keeps "/srv2" from counting as below "/srv". The root already ends in one, and
  // a second would match nothing below it.
  const std::string prefix = from == "/" ? from : from + "/";
  if (to.compare(0, prefix.size(), prefix) != 0) return false;
  // "//x" below "/" is no path a host could show.
  if (to[prefix.size()] == '/') return false;
  relative = to.substr(prefix.size());
  return true;
}

}  // namespace directory_resolution
