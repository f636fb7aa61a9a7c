// What a server announces in its answer to "FEAT": the extensions beyond the
// base protocol, each with its parameters ("MLST type*;size*;modify*;").
#pragma once

#include <map>
#include <string>
#include <vector>

class FeatureSet {
 public:
  // From the lines of a 211 reply to FEAT, its first ("211-Features:") and
  // last ("211 End") line included or not. Feature names are read without
  // regard to case; a reply that lists nothing gives an empty set.
  static FeatureSet fromReplyLines(const std::vector<std::string>& lines);

  bool has(const std::string& name) const;
  // The parameters after the feature's name, or "" when it has none or is
  // not listed.
  std::string parameters(const std::string& name) const;
  bool empty() const { return mFeatures.empty(); }
  // The features in one line for the log: "EPSV MLST type*;size*; UTF8".
  std::string summary() const;

 private:
  std::map<std::string, std::string> mFeatures;  // upper-case name -> parameters
};
