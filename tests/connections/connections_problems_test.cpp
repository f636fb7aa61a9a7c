// Files that do not read, texts that cannot be used, names that clash, and
// the editor's save: nothing in a file is ever lost or silently changed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "connections/connections_file_replace.h"
#include "connections/xml_ampersands.h"
#include "tests/connections/connections_fixture.h"

namespace {

constexpr const char kDeclaration[] = "<?xml version=\"1.0\" ?>\n";

struct BrokenCase {
  const char* name;
  const char* body;  // after the declaration line
  // A piece of the error message, searched for as a substring.
  const char* where;
};

// Columns count from 1. In missing_quote the value runs on to the quote in column 22, the h in
// column 23 is taken for an attribute name, and column 24 holds a quote where an equals sign is
// due. In unknown_entity the root tag fills 13 columns and the ampersand is the 27th character.
// The unclosed root has no fixed place, so just the word "line" is asked for.
const BrokenCase kBroken[] = {
    {"missing_quote", "<connections>\n  <c session='A host='h' username='u'/>\n</connections>\n", "line 3, column 24"},
    {"bare_ampersand", "<connections>\n<c session=\"Home & Garden\" host='h' username='u'/></connections>\n",
     "line 3, column 18"},
    {"unknown_entity", "<connections><c session='A&nbsp;' host='h' username='u'/></connections>", "line 2, column 27"},
    {"unclosed_root", "<connections><c session='A' host='h' username='u'/>\n", "line"},
};

class BrokenFileTest : public ConnectionsFileTest, public ::testing::WithParamInterface<BrokenCase> {};

// The error names the file and the place; the editor's save writes the other
// file but leaves this one byte for byte as it was.
TEST_P(BrokenFileTest, IsReportedWithItsPlaceAndNeverWritten) {
  const std::string global = path("global.xml"), user = path("user.xml");
  const std::string broken = std::string(kDeclaration) + GetParam().body;
  writeFile(user, broken);
  CConnectionMetadataList list;
  list.setXMLFilename(user);
  EXPECT_EQ(list.loadConnections(), 0);
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_NE(errors()[0].find(user), std::string::npos) << errors()[0];
  EXPECT_NE(errors()[0].find(GetParam().where), std::string::npos) << errors()[0];
  // The failed load still leaves a state for the path, marked unreadable; the save further down
  // must respect it.
  ASSERT_NE(list.fileState(user), nullptr);
  EXPECT_FALSE(list.fileState(user)->readable);

  // The list gets its own copies, because the originals already belong to the fixture and two
  // owners would free them twice.
  list.addConnection(new CConnectionMetadata(*record("U", "pw", false)));
  list.addConnection(new CConnectionMetadata(*record("G", "pw", true)));
  // Drops the load's error, so that the first line seen afterwards comes from the save.
  errors().clear();
  // The result covers both files: it is false for the user file although the global one is
  // written, as the next checks show.
  EXPECT_FALSE(saveConnectionFiles(list, global, user));
  EXPECT_EQ(readFile(user), broken);
  EXPECT_EQ(loadDescribed({global}), "G|G.example|21|user-G|pw|NONE|true\n");
  ASSERT_FALSE(errors().empty());
  EXPECT_NE(errors()[0].find(user + " was not written"), std::string::npos) << errors()[0];
}

INSTANTIATE_TEST_SUITE_P(Cases, BrokenFileTest, ::testing::ValuesIn(kBroken),
                         [](const ::testing::TestParamInfo<BrokenCase>& info) { return std::string(info.param.name); });

TEST(XmlAmpersands, OnlyReferencesPass) {
  int line = 0, column = 0;
  // A bare ampersand is allowed inside comments, CDATA sections and processing instructions;
  // elsewhere it must begin a complete named or numeric reference. Empty text has none.
  for (const char* good : {"a &amp; b &lt;&gt;&quot;&apos; &#65; &#x4a;", "<!-- & -->", "<![CDATA[ & ]]>",
                           "<?pi & ?>", ""})
    EXPECT_FALSE(xml_ampersands::findBare(good, &line, &column)) << good;
  const struct {
    const char* text;
    int line, column;
  } bad[] = {{"&", 1, 1}, {"ab\ncd &x", 2, 4}, {"&#;", 1, 1}, {"&#x;", 1, 1}, {"&amp", 1, 1}, {"<!-- x --> &", 1, 12}};
  for (const auto& c : bad) {
    ASSERT_TRUE(xml_ampersands::findBare(c.text, &line, &column)) << c.text;
    EXPECT_EQ(line, c.line) << c.text;
    EXPECT_EQ(column, c.column) << c.text;
  }
}

// Texts the plugin cannot use load with a warning, stay unusable (never
// plain FTP, never another port), and are written back as they were.
TEST_F(ConnectionsFileTest, UnknownTypeAndUnusablePortSurviveASave) {
  const std::string user = path("user.xml");
  // T differs from a known type by one trailing blank, F is an unknown word, and P has a valid
  // type but a port above 65535. OK is the control that must stay usable.
  writeFile(user, std::string(kDeclaration) +
                      "<connections><c session='T' host='h' username='u' type='AUTH TLS SECURE '/>"
                      "<c session='F' host='h' username='u' type='FTPS'/>"
                      "<c session='P' host='h' username='u' port='70000' type='SSL'/>"
                      "<c session='OK' host='h' username='u' type='SSL'/></connections>");
  CConnectionMetadataList list;
  list.setXMLFilename(user);
  ASSERT_EQ(list.loadConnections(), 4);
  // One line covers the whole load and names the three affected records, but not the good one.
  ASSERT_EQ(errors().size(), 1u);
  for (const char* name : {"\"T\"", "\"F\"", "\"P\""}) EXPECT_NE(errors()[0].find(name), std::string::npos);
  EXPECT_EQ(errors()[0].find("\"OK\""), std::string::npos);
  EXPECT_NE(list.findBySession("T")->whyUnusable().find("\"AUTH TLS SECURE \""), std::string::npos);
  EXPECT_NE(list.findBySession("P")->whyUnusable().find("\"70000\""), std::string::npos);
  EXPECT_EQ(list.findBySession("OK")->whyUnusable(), "");

  list.findBySession("OK")->setHost("changed");  // so that the file is written
  ASSERT_TRUE(saveConnectionFiles(list, "", user));
  const std::string text = readFile(user);
  EXPECT_NE(text.find("type=\"AUTH TLS SECURE \""), std::string::npos) << text;
  EXPECT_NE(text.find("type=\"FTPS\""), std::string::npos) << text;
  EXPECT_NE(text.find("port=\"70000\""), std::string::npos) << text;
  // The reload shows the same unusable texts with their "!" mark, while the edited host proves
  // that the file was really rewritten.
  EXPECT_EQ(loadDescribed({user}), "T|h|21|u||!AUTH TLS SECURE |false\nF|h|21|u||!FTPS|false\n"
                                   "P|h|!70000|u||SSL|false\nOK|changed|21|u||SSL|false\n");
}

TEST_F(ConnectionsFileTest, DuplicateAndUnopenableNamesLoadWithAWarningNamingThem) {
  writeFile(path("global.xml"), "<connections><c session='Work' host='global' username='u'/></connections>");
  writeFile(path("user.xml"), "<connections><c session='Work' host='user' username='u'/>"
                              "<c session='a/b' host='h' username='u'/><c session='Connections' host='h' "
                              "username='u'/></connections>");
  // One list takes both files, since the clash on "Work" exists only once the user file joins the
  // global one.
  CConnectionMetadataList list;
  for (const char* file : {"global.xml", "user.xml"}) {
    list.setXMLFilename(path(file));
    list.loadConnections();
  }
  // Nothing is dropped for its name: one record from the first file and three from the second.
  ASSERT_EQ(list.getConnections().size(), 4u);
  // The clash and the names that cannot be opened get a line each; the second line lists both such
  // names together.
  ASSERT_EQ(errors().size(), 2u);
  EXPECT_NE(errors()[0].find("\"Work\""), std::string::npos) << errors()[0];
  EXPECT_NE(errors()[1].find("\"a/b\", \"Connections\""), std::string::npos) << errors()[1];
  // The first of a name in the editor's order (global file first) is opened.
  EXPECT_EQ(list.findBySession("Work")->getHost(), "global");
  EXPECT_NE(list.findBySession("a/b")->whyUnusable(), "");
  EXPECT_NE(list.findBySession("Connections")->whyUnusable(), "");
}

// A user who may not write the global file: nothing changed means nothing
// written and no error; a change that cannot be saved is reported.
TEST_F(ConnectionsFileTest, UnchangedFilesAreNotWritten) {
  const std::string global = path("global/kestrel_connections.xml"), user = path("user.xml");
  ::mkdir(path("global").c_str(), 0755);
  writeFile(global, "<connections><c session='G' host='h' username='u' global='true'/>"
                    "</connections>");
  writeFile(user, "<connections><c session='U' host='h' username='u'/></connections>");
  // Ownership must pass to the child's user when the test runs as root. Otherwise chown may fail
  // without harm, since the child keeps the same user. Owning the file, the child could write it,
  // so its staying unchanged is not forced by permissions.
  ASSERT_EQ(::chown(user.c_str(), unprivilegedUid(), unprivilegedGid()) == 0 || ::geteuid() != 0, true);
  const std::string globalBefore = readFile(global), userBefore = readFile(user);
  ::chmod(path("global").c_str(), 0555);
  ::chmod(global.c_str(), 0444);

  // Assertions made in the child would not reach the parent's test result, so each check returns
  // its own text. The error list is the child's copy, empty at the start.
  std::string failure = runUnprivileged([&]() -> std::string {
    CConnectionMetadataList list;
    for (const std::string& file : {global, user}) {
      list.setXMLFilename(file);
      list.loadConnections();
    }
    if (!saveConnectionFiles(list, global, user)) return "an unchanged save failed";
    if (!errors().empty()) return "error: " + errors()[0];
    if (readFile(user) != userBefore) return "the unchanged user file was written";
    // With the directory at 0555 and the file at 0444, neither replacing the file nor writing into
    // it can work.
    list.findBySession("G")->setHost("edited");
    if (saveConnectionFiles(list, global, user)) return "a global edit that cannot be saved reported success";
    if (errors().empty()) return "no error for the global edit";
    return "";
  });
  EXPECT_EQ(failure, "");
  EXPECT_EQ(readFile(global), globalBefore);
  EXPECT_EQ(readFile(user), userBefore);
}

// Ticking Global where the global file cannot be written keeps the record,
// in the user file, and names it.
TEST_F(ConnectionsFileTest, ANewGlobalRecordTheGlobalFileCannotTakeStaysInTheUserFile) {
  // Its parent directories below "closed" do not exist, and mode 0555 keeps the child from
  // creating them.
  const std::string global = path("closed/etc/kestrel/kestrel_connections.xml");
  const std::string user = path("home/kestrel_connections.xml");
  ::mkdir(path("closed").c_str(), 0555);
  ::mkdir(path("home").c_str(), 0700);
  ASSERT_EQ(::chown(path("home").c_str(), unprivilegedUid(), unprivilegedGid()) == 0 || ::geteuid() != 0, true);

  std::string failure = runUnprivileged([&]() -> std::string {
    if (connections_file::mayWrite(global)) return "the closed global file counts as writable";
    // A path counts as writable even when several of its directories are still missing, as long as
    // they can be created.
    if (!connections_file::mayWrite(path("home/new/dir/kestrel_connections.xml"))) return "a creatable file is not";
    CConnectionMetadataList list;
    list.setXMLFilename(user);
    list.loadConnections();
    list.addConnection(new CConnectionMetadata(*record("Work", "pw", true)));
    saveConnectionFiles(list, global, user);
    // The error line is what tells the user about the move, so exactly one is expected and it must
    // name the record.
    if (errors().size() != 1 || errors()[0].find("\"Work\"") == std::string::npos) return "no line names Work";
    std::string read = loadDescribed({user});
    // The record comes back with global false: it lands in the user file as an ordinary user
    // record, its password intact.
    return read == "Work|Work.example|21|user-Work|pw|NONE|false\n" ? "" : "user file holds: " + read;
  });
  EXPECT_EQ(failure, "");
}

TEST_F(ConnectionsFileTest, MayWriteCreatesTheGlobalDirectoryReadableForAll) {
  // Neither "etc" nor "kestrel" exists yet, so the save depends on both being created.
  const std::string global = path("etc/kestrel/kestrel_connections.xml");
  EXPECT_TRUE(connections_file::mayWrite(global));
  CConnectionMetadataList list;
  list.addConnection(new CConnectionMetadata(*record("G", "pw", true)));
  ASSERT_TRUE(saveConnectionFiles(list, global, path("user.xml")));
  struct stat info;
  ASSERT_EQ(::stat(path("etc/kestrel").c_str(), &info), 0);
  // Other users must be able to enter the directory to read the global file, hence 0755, unlike
  // the 0700 of a new user directory.
  EXPECT_EQ(info.st_mode & 0777, 0755u);
  EXPECT_EQ(loadDescribed({global}), "G|G.example|21|user-G|pw|NONE|true\n");
}

}  // namespace
