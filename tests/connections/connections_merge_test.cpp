// Another program writes the connections file while the editor is open: the
// editor's Save keeps that program's records and names every change of its
// that the editor's version replaced.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "tests/connections/connections_fixture.h"

namespace {

// "A=a B=b": connections A and B with hosts a and b.
std::string fileOf(const std::string& records) {
  std::istringstream words(records);
  std::string text = "<?xml version=\"1.0\" ?>\n<connections>\n", word;
  while (words >> word) {
    const size_t equals = word.find('=');
    text += "  <connection session='" + word.substr(0, equals) + "' host='" + word.substr(equals + 1) +
            "' username='u' password='' type='NONE' global='false'/>\n";
  }
  return text + "</connections>\n";
}

std::string hostsOf(const CConnectionMetadataList::Records& records) {
  std::string text;
  for (const CConnectionMetadata* r : records) text += (text.empty() ? "" : " ") + r->getSession() + "=" + r->getHost();
  return text;
}

// "A=x" gives A the host x, "-B" deletes B, "+E=e" adds E with host e.
void edit(CConnectionMetadataList& list, const std::string& edits) {
  std::istringstream words(edits);
  std::string word;
  while (words >> word) {
    CConnectionMetadataList::Records records = list.getConnections();
    if (word[0] == '-') {
      records.erase(std::remove_if(records.begin(), records.end(),
                                   [&](CConnectionMetadata* r) { return r->getSession() == word.substr(1); }),
                    records.end());
      list.setConnections(records);
      continue;
    }
    const bool add = word[0] == '+';
    const size_t equals = word.find('=');
    const std::string name = word.substr(add ? 1 : 0, equals - (add ? 1 : 0));
    CConnectionMetadata* record = add ? new CConnectionMetadata : list.findBySession(name);
    ASSERT_NE(record, nullptr) << word;
    record->setSession(name);
    record->setHost(word.substr(equals + 1));
    record->setUsername("u");
    if (add) list.addConnection(record);
  }
}

struct MergeCase {
  const char* name;
  const char* outside;   // the file as the other program leaves it
  const char* edits;     // what the user did in the editor meanwhile
  const char* saved;     // the file after the editor's Save
  const char* replaced;  // the names in the important line, "" for none
};

// The editor read "A=a B=b C=c".
const MergeCase kCases[] = {
    {"added_outside_is_kept", "A=a B=b C=c D=d", "A=x", "A=x B=b C=c D=d", ""},
    {"removed_outside_stays_removed", "A=a C=c", "A=x", "A=x C=c", ""},
    {"changed_outside_is_kept", "A=a B=y C=c", "A=x", "A=x B=y C=c", ""},
    {"both_sides_add_and_remove", "B=b C=c D=d", "-C +E=e", "B=b E=e D=d", ""},
    {"same_change_on_both_sides", "A=x B=b C=c", "A=x", "A=x B=b C=c", ""},
    {"both_changed_the_editor_wins", "A=y B=b C=c", "A=x B=z", "A=x B=z C=c", "\"A\""},
    {"changed_outside_deleted_in_editor", "A=y B=b C=c", "-A B=z", "B=z C=c", "\"A\""},
    {"removed_outside_changed_in_editor", "B=b C=c", "A=x", "A=x B=b C=c", "\"A\""},
    {"both_added_one_name", "A=a B=b C=c D=d", "+D=e", "A=a B=b C=c D=e", "\"D\""},
    {"several_named_in_one_line", "A=y B=y C=c", "A=x B=x", "A=x B=x C=c", "\"A\", \"B\""},
};

class MergeTest : public ConnectionsFileTest, public ::testing::WithParamInterface<MergeCase> {};

TEST_P(MergeTest, KeepsTheOtherProgramsRecordsAndNamesWhatTheEditorReplaced) {
  const MergeCase& c = GetParam();
  const std::string user = path("user.xml");
  writeFile(user, fileOf("A=a B=b C=c"));
  CConnectionMetadataList list;
  list.setXMLFilename(user);
  ASSERT_EQ(list.loadConnections(), 3);

  // Written within the same tick of the file clock as the read, often.
  writeFile(user, fileOf(c.outside));
  edit(list, c.edits);
  ASSERT_TRUE(saveConnectionFiles(list, "", user));

  CConnectionMetadataList saved;
  saved.setXMLFilename(user);
  saved.loadConnections();
  EXPECT_EQ(hostsOf(saved.getConnections()), c.saved);
  // The plugin goes on with what the file holds.
  EXPECT_EQ(hostsOf(list.getConnections()), c.saved);
  if (*c.replaced == '\0') {
    EXPECT_TRUE(errors().empty()) << errors()[0];
  } else {
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_NE(errors()[0].find(user), std::string::npos) << errors()[0];
    EXPECT_NE(errors()[0].find("version of " + std::string(c.replaced) + " replaced"), std::string::npos)
        << errors()[0];
  }

  // A second Save knows the file as it is now: nothing more to join or to tell.
  errors().clear();
  edit(list, "+F=f");
  ASSERT_TRUE(saveConnectionFiles(list, "", user));
  EXPECT_TRUE(errors().empty()) << errors()[0];
}

INSTANTIATE_TEST_SUITE_P(Cases, MergeTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<MergeCase>& info) { return std::string(info.param.name); });

// A file that no longer reads is never written over: the other program's
// text may be all there is of its records.
TEST_F(ConnectionsFileTest, AFileTheOtherProgramLeftUnreadableIsNotWritten) {
  const std::string user = path("user.xml");
  writeFile(user, fileOf("A=a"));
  CConnectionMetadataList list;
  list.setXMLFilename(user);
  ASSERT_EQ(list.loadConnections(), 1);
  const std::string broken = "<connections><connection session='A' host='b</connections>";
  writeFile(user, broken);
  edit(list, "A=x");
  EXPECT_FALSE(saveConnectionFiles(list, "", user));
  EXPECT_EQ(readFile(user), broken);
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_NE(errors()[0].find(user + " cannot be read"), std::string::npos) << errors()[0];
  EXPECT_NE(errors()[0].find("it is not written until it reads again"), std::string::npos) << errors()[0];
}

// A file that did not exist when the editor read it and that another program
// created meanwhile: its records are all added ones.
TEST_F(ConnectionsFileTest, AFileCreatedMeanwhileKeepsItsRecords) {
  const std::string user = path("user.xml");
  CConnectionMetadataList list;
  list.setXMLFilename(user);
  ASSERT_EQ(list.loadConnections(), 0);
  writeFile(user, fileOf("B=b"));
  edit(list, "+A=a");
  ASSERT_TRUE(saveConnectionFiles(list, "", user));
  CConnectionMetadataList saved;
  saved.setXMLFilename(user);
  saved.loadConnections();
  EXPECT_EQ(hostsOf(saved.getConnections()), "A=a B=b");
}

// The global file is joined the same way, and each file keeps its own
// records: an edit in one never pulls the other file's records into it.
TEST_F(ConnectionsFileTest, EachOfTheTwoFilesIsJoinedWithItsOwnChanges) {
  const std::string global = path("global.xml"), user = path("user.xml");
  writeFile(global, "<connections><connection session='G' host='g' username='u' global='true'/></connections>");
  writeFile(user, fileOf("U=u"));
  CConnectionMetadataList list;
  for (const std::string& file : {global, user}) {
    list.setXMLFilename(file);
    list.loadConnections();
  }
  writeFile(global, "<connections><connection session='G' host='g' username='u' global='true'/>"
                    "<connection session='H' host='h' username='u' global='true'/></connections>");
  writeFile(user, fileOf("U=u V=v"));
  edit(list, "G=x U=y");
  ASSERT_TRUE(saveConnectionFiles(list, global, user));
  EXPECT_EQ(loadDescribed({global}), "G|x|21|u||NONE|true\nH|h|21|u||NONE|true\n");
  EXPECT_EQ(loadDescribed({user}), "U|y|21|u||NONE|false\nV|v|21|u||NONE|false\n");
  EXPECT_EQ(hostsOf(list.getConnections()), "G=x H=h U=y V=v");
  EXPECT_TRUE(errors().empty()) << errors()[0];
}

// Settings of a newer version (attributes this one does not read) go back
// to the file as they were, on an edited record, an untouched one, and one
// the other program added meanwhile.
TEST_F(ConnectionsFileTest, AttributesThisVersionDoesNotKnowSurviveASave) {
  const std::string user = path("user.xml");
  writeFile(user, "<connections><connection session='A' host='a' username='u' passive='no' proxy='&lt;p&gt;'/>"
                  "<connection session='B' host='b' username='u' tls_reuse='1'/></connections>");
  CConnectionMetadataList list;
  list.setXMLFilename(user);
  ASSERT_EQ(list.loadConnections(), 2);
  edit(list, "A=x");
  ASSERT_TRUE(saveConnectionFiles(list, "", user));
  std::string text = readFile(user);
  EXPECT_EQ(attributeIn(text, "passive"), "no") << text;
  EXPECT_EQ(attributeIn(text, "proxy"), "&lt;p&gt;") << text;
  EXPECT_EQ(attributeIn(text, "tls_reuse"), "1") << text;
  EXPECT_NE(text.find("host=\"x\""), std::string::npos) << text;

  writeFile(user, text.substr(0, text.rfind("</connections>")) +
                      "<connection session='C' host='c' username='u' colour='red'/></connections>");
  edit(list, "B=y");
  ASSERT_TRUE(saveConnectionFiles(list, "", user));
  text = readFile(user);
  for (const char* kept : {"passive=\"no\"", "tls_reuse=\"1\"", "colour=\"red\"", "host=\"y\""})
    EXPECT_NE(text.find(kept), std::string::npos) << kept << "\n" << text;
  EXPECT_TRUE(errors().empty()) << errors()[0];
}

}  // namespace
