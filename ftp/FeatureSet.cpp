/*
 * Parses the lines of a FEAT reply into a map from upper-case name to parameters. Lookups fold the
 * asked name the same way, so case never matters.
 */
#include "ftp/FeatureSet.h"

namespace {

std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// Tells the opening and closing 211 lines from the features between them.
bool isReplyLine(const std::string& line) {
  return line.size() >= 4 && line.compare(0, 3, "211") == 0 && (line[3] == '-' || line[3] == ' ');
}

}  // namespace

FeatureSet FeatureSet::fromReplyLines(const std::vector<std::string>& lines) {
  FeatureSet set;
  for (const std::string& line : lines) {
    if (isReplyLine(line)) continue;
    size_t begin = line.find_first_not_of(' ');
    if (begin == std::string::npos) continue;
    size_t end = line.find_last_not_of(" \r");
    const size_t blank = line.find(' ', begin);
    // For " MLST type*;size*;" begin is 1 and blank 5, giving "MLST" and "type*;size*;". In " UTF8
    // " the blank lies behind end, so the name stops at end and the parameters stay empty.
    const std::string name = upper(line.substr(begin, (blank == std::string::npos || blank > end ? end + 1 : blank) - begin));
    std::string parameters;
    if (blank != std::string::npos && blank < end) parameters = line.substr(blank + 1, end - blank);
    // A feature listed twice keeps its last parameters.
    set.mFeatures[name] = parameters;
  }
  return set;
}

bool FeatureSet::has(const std::string& name) const { return mFeatures.count(upper(name)) != 0; }

std::string FeatureSet::parameters(const std::string& name) const {
  const auto found = mFeatures.find(upper(name));
  return found == mFeatures.end() ? std::string() : found->second;
}

std::string FeatureSet::summary() const {
  std::string text;
  for (const auto& [name, parameters] : mFeatures) {
    if (!text.empty()) text += ' ';
    text += name;
    if (!parameters.empty()) text += ' ' + parameters;
  }
  return text;
}
