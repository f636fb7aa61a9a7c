// The server's features as FEAT lists them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ftp/FeatureSet.h"

namespace {

// Feature lines count with or without the leading blank, while the opening and closing 211 lines
// are not features. The lookup "epsv" shows that case does not matter, and MLSD stays absent
// although MLST is listed, so names are not derived from each other.
TEST(FeatureSetTest, ReadsTheFeaturesOfEachServer) {
  struct Case {
    const char* server;
    std::vector<std::string> lines;
    std::vector<std::string> listed;
    std::vector<std::string> absent;
  };
  const std::vector<Case> cases = {
      {"vsftpd",
       {"211-Features:", " EPRT", " EPSV", " MDTM", " PASV", " REST STREAM", " SIZE", " TVFS", "211 End"},
       {"EPSV", "MDTM", "REST", "SIZE"},
       {"MLST", "UTF8", "MFMT"}},
      {"proftpd",
       {"211-Features:", " MFMT", " MLST modify*;perm*;size*;type*;unique*;UNIX.group*;UNIX.mode*;UNIX.owner*;",
        " UTF8", " EPSV", " REST STREAM", "211 End"},
       {"MFMT", "MLST", "UTF8", "epsv"},
       {"MLSD"}},
      {"pure-ftpd, without the leading blank",
       {"211-Extensions supported:", "EPRT", "MLST size*;modify*;type*;unique*;UNIX.mode*;", "UTF8",
        "211 End."},
       {"MLST", "UTF8"},
       {"EPSV"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server);
    const FeatureSet features = FeatureSet::fromReplyLines(c.lines);
    for (const std::string& name : c.listed) EXPECT_TRUE(features.has(name)) << name;
    for (const std::string& name : c.absent) EXPECT_FALSE(features.has(name)) << name;
  }
}

// The blanks after "REST STREAM" are dropped, and a feature without parameters gives an empty
// string. The summary joins the features in reply order with single blanks.
TEST(FeatureSetTest, KeepsEachFeaturesParameters) {
  const FeatureSet features = FeatureSet::fromReplyLines(
      {"211-Features:", " MLST type*;size*;modify*;", " REST STREAM  ", " UTF8", "211 End"});
  EXPECT_EQ(features.parameters("mlst"), "type*;size*;modify*;");
  EXPECT_EQ(features.parameters("REST"), "STREAM");
  EXPECT_EQ(features.parameters("UTF8"), "");
  EXPECT_EQ(features.summary(), "MLST type*;size*;modify*; REST STREAM UTF8");
}

// A lone 211 line is not taken for a feature, and an empty list of lines is valid input.
TEST(FeatureSetTest, AReplyWithoutFeaturesGivesNone) {
  EXPECT_TRUE(FeatureSet::fromReplyLines({"211 No features"}).empty());
  EXPECT_TRUE(FeatureSet::fromReplyLines({}).empty());
}

}  // namespace
