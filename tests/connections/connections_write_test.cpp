// What saveConnections writes, where, and that a fresh start reads it back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "connections/connections_file.h"
#include "tests/connections/connections_fixture.h"

namespace {

mode_t modeOf(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST_F(ConnectionsFileTest, PrintsTheLibrarysFormInAttributeOrder) {
  CConnectionMetadata* quoted = record("Q", "", false, AUTH_TLS_SECURE, 2121);
  quoted->setHost("h\"o&s<t>");
  ASSERT_TRUE(saveConnections({record("A", "", false, SSL, 990), quoted}, path("global.xml"), path("user.xml")));

  EXPECT_EQ(readFile(path("user.xml")),
            "<?xml version=\"1.0\" ?>\n"
            "<connections>\n"
            "    <connection session=\"A\" host=\"A.example\" port=\"990\" username=\"user-A\" password=\"\" "
            "type=\"SSL\" global=\"false\" />\n"
            "    <connection session=\"Q\" host='h&quot;o&amp;s&lt;t&gt;' port=\"2121\" username=\"user-Q\" "
            "password=\"\" type=\"AUTH TLS SECURE\" global=\"false\" />\n"
            "</connections>\n");
  // A file without connections is still rewritten, as one empty root.
  EXPECT_EQ(readFile(path("global.xml")), "<?xml version=\"1.0\" ?>\n<connections />\n");
}

TEST_F(ConnectionsFileTest, SaveThenFreshLoadGivesBackTheRecords) {
  CConnectionMetadataList::Records records{
      record("G1", "quote\"amp&lt<gt>apos'", true, AUTH_SSL, 21),
      record("U1", "p\xC3\xA4ss\tw\nord ", false, AUTH_TLS, 65535),
      record("G2", "", true, PLAIN, 1),
      record("U2", "&amp;&#x41;", false, NONE, 2121),
  };
  ASSERT_TRUE(saveConnections(records, path("global.xml"), path("user.xml")));
  // Global records first, then the user's, each group in its old order.
  EXPECT_EQ(loadDescribed({path("global.xml"), path("user.xml")}),
            describe({records[0], records[2], records[1], records[3]}));
  EXPECT_TRUE(errors().empty());
}

// Found by fuzzing: the file's declaration names no encoding, which the XML
// library takes for UTF-8; a lone byte above 0x7F then swallowed the closing
// quote after it, and the record (or the whole file) was lost at the next start.
TEST_F(ConnectionsFileTest, NamesInAnAnsiCodePageSurviveSaveAndLoad) {
  CConnectionMetadata* latin = record("J\xFCrgen", "", false);
  CConnectionMetadata* lone = record("\xE0", "", false);
  lone->setUsername("\xC3");
  CConnectionMetadata* utf8 = record("M\xC3\xBCller", "", false);
  CConnectionMetadataList::Records records{latin, lone, utf8};
  ASSERT_TRUE(saveConnections(records, "", path("user.xml")));
  EXPECT_EQ(loadDescribed({path("user.xml")}), describe(records));
}

// A file saved by an editor with a UTF-8 byte-order mark is still read.
TEST_F(ConnectionsFileTest, ReadsAHandEditedFileWithAByteOrderMark) {
  writeFile(path("user.xml"), "\xEF\xBB\xBF<?xml version=\"1.0\" ?><connections>"
                              "<connection session='M\xC3\xBCller' host='h' username='u'/></connections>");
  EXPECT_EQ(loadDescribed({path("user.xml")}), "M\xC3\xBCller|h|21|u||NONE|false\n");
}

TEST_F(ConnectionsFileTest, FilesNeverHoldAPasswordInClear) {
  const std::string secret = "Hunter2&\"<";
  CConnectionMetadataList::Records records{record("G", secret, true), record("U", secret, false),
                                           record("V", secret, false)};
  ASSERT_TRUE(saveConnections(records, path("global.xml"), path("user.xml")));
  for (const char* file : {"global.xml", "user.xml"}) {
    std::string text = readFile(path(file));
    EXPECT_EQ(text.find("Hunter2"), std::string::npos) << text;
    EXPECT_EQ(attributeIn(text, "password").rfind("{kestrel}aes256gcm:", 0), 0u) << text;
  }
  // A fresh nonce for every value: equal passwords do not look equal.
  std::string user = readFile(path("user.xml"));
  std::string second = user.substr(user.find("session=\"V\""));
  EXPECT_NE(attributeIn(user, "password"), attributeIn(second, "password"));

  EXPECT_EQ(modeOf(path("user.xml")), 0600u);
  EXPECT_EQ(modeOf(path("kestrel_user.key")), 0600u);
  EXPECT_EQ(modeOf(path("global.xml")), 0644u);
  EXPECT_EQ(modeOf(path("kestrel_global.key")), 0644u);
}

TEST_F(ConnectionsFileTest, ClearPasswordOfAnOlderFileIsProtectedAtTheNextSave) {
  writeFile(path("user.xml"), "<connections><connection session='A' host='h' username='u' password='plain-old'/>"
                              "</connections>");
  CConnectionMetadataList list;
  list.setXMLFilename(path("user.xml"));
  ASSERT_EQ(list.loadConnections(), 1);
  ASSERT_TRUE(saveConnectionFiles(list, "", path("user.xml")));
  EXPECT_EQ(readFile(path("user.xml")).find("plain-old"), std::string::npos);
  EXPECT_EQ(loadDescribed({path("user.xml")}), "A|h|21|u|plain-old|NONE|false\n");
}

TEST_F(ConnectionsFileTest, WithoutAGlobalPathGlobalRecordsStayInTheUserFile) {
  ASSERT_TRUE(saveConnections({record("G", "pw", true), record("U", "pw", false)}, "", path("user.xml")));
  EXPECT_EQ(loadDescribed({path("user.xml")}),
            "G|G.example|21|user-G|pw|NONE|true\nU|U.example|21|user-U|pw|NONE|false\n");
}

TEST_F(ConnectionsFileTest, WithoutAUserPathUserRecordsAreReportedAsNotSaved) {
  EXPECT_FALSE(saveConnections({record("U", "pw", false)}, path("global.xml"), ""));
  EXPECT_EQ(errors().size(), 1u);
}

TEST_F(ConnectionsFileTest, CreatesTheUserDirectoryPrivately) {
  const std::string file = path("home/.config/kestrel/kestrel_connections.xml");
  ASSERT_TRUE(saveConnections({record("U", "pw", false)}, "", file));
  EXPECT_EQ(modeOf(path("home/.config/kestrel")), 0700u);
  EXPECT_EQ(modeOf(path("home/.config")), 0700u);
  EXPECT_EQ(loadDescribed({file}), "U|U.example|21|user-U|pw|NONE|false\n");
}

TEST_F(ConnectionsFileTest, BothPathsNamingOneFileKeepEveryRecordOnce) {
  const std::string global = path("kestrel_connections.xml");
  const std::string user = path("./kestrel_connections.xml");
  EXPECT_TRUE(connections_file::sameFile(global, user));  // before the file exists
  EXPECT_FALSE(connections_file::sameFile(global, path("other.xml")));
  EXPECT_FALSE(connections_file::sameFile("", ""));

  CConnectionMetadataList::Records records{record("G", "g-pw", true), record("U", "u-pw", false)};
  ASSERT_TRUE(saveConnections(records, global, user));
  EXPECT_TRUE(connections_file::sameFile(global, user));
  EXPECT_EQ(loadDescribed({global}), describe(records));
  // Global values stay readable by every user, user values by their owner.
  std::string text = readFile(global);
  EXPECT_NE(text.find("{kestrel}aes256gcm:g:"), std::string::npos);
  EXPECT_NE(text.find("{kestrel}aes256gcm:u:"), std::string::npos);
  EXPECT_EQ(modeOf(global), 0644u);
}

}  // namespace
