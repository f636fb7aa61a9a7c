// Protected values that cannot be read back, and key files that must not be trusted.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/connections/connections_fixture.h"

namespace {

const char kOtherKey[] = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff\n";

// One way to spoil a saved password. A case edits either the file's text, through the pointer, or
// the key file in the directory; the test writes the text back in both situations.
struct Damage {
  const char* name;
  void (*apply)(const std::string& directory, std::string* text);
};

// Changes the first match only and returns the text as it was when there is none.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

const Damage kDamages[] = {
    {"altered_value",
     [](const std::string&, std::string* text) {
       // The prefix is 21 characters long, so offset 30 lands on the tenth character after it,
       // inside the protected value. Swapping to 'B' when it is already 'A' makes sure that the
       // text really changes.
       size_t at = text->find("{kestrel}aes256gcm:u:") + 30;
       (*text)[at] = (*text)[at] == 'A' ? 'B' : 'A';
     }},
    {"scope_letter_changed",
     [](const std::string&, std::string* text) {
       *text = replaced(*text, "aes256gcm:u:", "aes256gcm:g:");
     }},
    {"key_of_another_machine",
     [](const std::string& directory, std::string*) {
       std::string key = directory + "/kestrel_user.key";
       ::unlink(key.c_str());
       // The key gets mode 0600 like a proper one, so the failure comes from its content and not
       // from its permissions.
       ConnectionsFileTest::writeFile(key, kOtherKey);
       ::chmod(key.c_str(), 0600);
     }},
    {"key_lost",
     [](const std::string& directory, std::string*) {
       ::unlink((directory + "/kestrel_user.key").c_str());
     }},
    {"form_of_another_platform",
     [](const std::string&, std::string* text) {
       *text = replaced(*text, "aes256gcm:", "dpapi:");
     }},
};

class UndecodableTest : public ConnectionsFileTest, public ::testing::WithParamInterface<Damage> {};

// The damage happens between a save and a load into a new list. Record B has an empty password and
// must load without complaint, so the single error line concerns A alone.
TEST_P(UndecodableTest, GivesAnEmptyPasswordKeepsTheValueAndSaysSo) {
  const std::string file = path("user.xml");
  ASSERT_TRUE(saveConnections({record("A", "secret", false), record("B", "", false)}, "", file));
  std::string text = readFile(file);
  GetParam().apply(mDirectory, &text);
  writeFile(file, text);
  // Taken after the damage, so this is the spoiled text that must survive. A is written first,
  // hence the first password attribute is A's.
  const std::string stored = attributeIn(text, "password");

  CConnectionMetadataList list;
  list.setXMLFilename(file);
  ASSERT_EQ(list.loadConnections(), 2);
  CConnectionMetadata* a = list.findBySession("A");
  EXPECT_EQ(a->getPassword(), "");
  EXPECT_EQ(a->getUndecodablePassword(), stored);
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_NE(errors()[0].find("\"A\""), std::string::npos) << errors()[0];

  // The next save puts the stored value back untouched...
  ASSERT_TRUE(saveConnections(list.getConnections(), "", file));
  EXPECT_EQ(attributeIn(readFile(file), "password"), stored);
  // ...until a new password is given.
  a->setPassword("new");
  // The kept text is separate from the password and has to be emptied as well. For the lost key
  // this step also shows that passwords can be protected again afterwards.
  a->setUndecodablePassword("");
  ASSERT_TRUE(saveConnections(list.getConnections(), "", file));
  EXPECT_EQ(loadDescribed({file}), "A|A.example|21|user-A|new|NONE|false\nB|B.example|21|user-B||NONE|false\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, UndecodableTest, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

// A key someone else could know or have planted is refused: nothing is
// protected with it, and the file it would protect is left as it was.
TEST_F(ConnectionsFileTest, RefusesAUserKeyOthersCouldRead) {
  const std::string file = path("user.xml");
  writeFile(file, "<connections />");
  // The link's target is a regular file with mode 0600, so only the link itself can be the reason
  // for the refusal.
  writeFile(path("planted.key"), kOtherKey);
  ::chmod(path("planted.key").c_str(), 0600);
  ASSERT_EQ(::symlink(path("planted.key").c_str(), path("kestrel_user.key").c_str()), 0);
  EXPECT_FALSE(saveConnections({record("A", "secret", false)}, "", file));
  EXPECT_EQ(readFile(file), "<connections />");
  EXPECT_EQ(errors().size(), 1u);

  ::unlink(path("kestrel_user.key").c_str());
  // Now a regular file under the right name, but 0640 lets the group read it. The XML file must
  // again keep its content, as the save fails before writing anything there.
  writeFile(path("kestrel_user.key"), kOtherKey);
  ::chmod(path("kestrel_user.key").c_str(), 0640);
  EXPECT_FALSE(saveConnections({record("A", "secret", false)}, "", file));
  EXPECT_EQ(readFile(file), "<connections />");
}

}  // namespace
