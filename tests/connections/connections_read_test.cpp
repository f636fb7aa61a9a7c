// How a connections file is read: the conversions of each attribute, what
// counts as a connection, and what yields none.
#include <gtest/gtest.h>

#include "tests/connections/connections_fixture.h"

namespace {

struct ReadCase {
  // Becomes the last part of the test's name, so it must be unique and made of letters, digits and
  // underscores.
  const char* name;
  const char* file;      // the text between the declaration and the end
  // One line per record in file order; an empty string means that no record was read.
  const char* expected;  // describe() of the records read
};

// The odd ports guard against narrowing to 16 bits: 65557 is 65536 + 21 and would turn into 21,
// 70000 would become 4464, and -1 would become 65535. Leading zeros are fine, so 00021 is 21. Type
// texts must match exactly in case and blanks, and only an absent or empty one means NONE.
// Session, host and username must all be present, and an empty username also drops the record,
// while an empty password does not. Element names do not matter, but depth does: the children of
// each top-level element count, deeper ones do not.
const ReadCase kCases[] = {
    // A port that is no number from 1 to 65535 is kept as text: the record
    // cannot be opened, so it never reaches another service.
    {"port_above_65535_kept", "<connections><c session='A' host='h' username='u' port='70000'/></connections>",
     "A|h|!70000|u||NONE|false\n"},
    {"port_65557_kept", "<connections><c session='A' host='h' username='u' port='65557'/></connections>",
     "A|h|!65557|u||NONE|false\n"},
    {"port_minus_one_kept", "<connections><c session='A' host='h' username='u' port='-1'/></connections>",
     "A|h|!-1|u||NONE|false\n"},
    {"port_zero_kept", "<connections><c session='A' host='h' username='u' port='0'/></connections>",
     "A|h|!0|u||NONE|false\n"},
    {"port_digits_then_letters_kept",
     "<connections><c session='A' host='h' username='u' port='2121ab'/></connections>", "A|h|!2121ab|u||NONE|false\n"},
    {"port_letters_kept", "<connections><c session='A' host='h' username='u' port='abc'/></connections>",
     "A|h|!abc|u||NONE|false\n"},
    {"port_blanks_and_sign_kept", "<connections><c session='A' host='h' username='u' port='  +990'/></connections>",
     "A|h|!  +990|u||NONE|false\n"},
    {"port_limits", "<connections><c session='A' host='h' username='u' port='1'/>"
     "<c session='B' host='h' username='u' port='65535'/><c session='C' host='h' username='u' port='00021'/>"
     "</connections>",
     "A|h|1|u||NONE|false\nB|h|65535|u||NONE|false\nC|h|21|u||NONE|false\n"},
    {"port_empty_is_21", "<connections><c session='A' host='h' username='u' port=''/></connections>",
     "A|h|21|u||NONE|false\n"},
    {"port_absent_is_21", "<connections><c session='A' host='h' username='u'/></connections>",
     "A|h|21|u||NONE|false\n"},
    {"type_texts",
     "<connections><c session='A' host='h' username='u' type='AUTH TLS SECURE'/>"
     "<c session='B' host='h' username='u' type='auth tls'/><c session='C' host='h' username='u' type='AUTH'/>"
     "<c session='D' host='h' username='u' type=' SSL'/><c session='E' host='h' username='u' type='SSL'/>"
     "<c session='F' host='h' username='u' type=''/></connections>",
     "A|h|21|u||AUTH TLS SECURE|false\nB|h|21|u||!auth tls|false\nC|h|21|u||!AUTH|false\n"
     "D|h|21|u||! SSL|false\nE|h|21|u||SSL|false\nF|h|21|u||NONE|false\n"},
    {"global_only_exactly_true",
     "<connections><c session='A' host='h' username='u' global='true'/>"
     "<c session='B' host='h' username='u' global='TRUE'/><c session='C' host='h' username='u' global='1'/>"
     "</connections>",
     "A|h|21|u||NONE|true\nB|h|21|u||NONE|false\nC|h|21|u||NONE|false\n"},
    {"comment_and_text_between_elements",
     "<connections><c session='A' host='h' username='u'/><!-- old --> text <c session='B' host='h' username='u'/>"
     "</connections>",
     "A|h|21|u||NONE|false\nB|h|21|u||NONE|false\n"},
    {"foreign_element_names_and_nesting_ignored",
     "<connections><server session='A' host='h' username='u'><c session='X' host='h' username='u'/></server>"
     "</connections>",
     "A|h|21|u||NONE|false\n"},
    {"children_of_every_top_level_element",
     "<connections><c session='A' host='h' username='u'/></connections><!-- x --><more>"
     "<c session='B' host='h' username='u'/></more>",
     "A|h|21|u||NONE|false\nB|h|21|u||NONE|false\n"},
    {"invalid_records_dropped",
     "<connections><c host='h' username='u'/><c session='A' username='u'/><c session='B' host='h'/>"
     "<c session='C' host='h' username=''/><c session='D' host='h' username='u' password=''/></connections>",
     "D|h|21|u||NONE|false\n"},
    {"same_session_twice", "<connections><c session='A' host='h1' username='u'/><c session='A' host='h2' username='u'/>"
     "</connections>",
     "A|h1|21|u||NONE|false\nA|h2|21|u||NONE|false\n"},
    {"clear_password_of_an_older_file",
     "<connections><c session='A' host='h' username='u' password='s3cr&quot;t&amp;&lt;'/></connections>",
     "A|h|21|u|s3cr\"t&<|NONE|false\n"},
    {"declaration_only", "", ""},
    {"comment_only", "<!-- nothing here -->", ""},
    {"malformed", "<connections><c session='A' host='h' username='u'></connections>", ""},
    {"empty_root", "<connections />", ""},
};

class ReadingTest : public ConnectionsFileTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadingTest, GivesTheseRecords) {
  // The declaration is put in front of each case, so the case with empty text is a file holding a
  // declaration alone; a file of zero bytes is covered by the separate test below.
  writeFile(path("c.xml"), std::string("<?xml version=\"1.0\" ?>\n") + GetParam().file);
  // The whole description is compared, so a surplus record, a changed order or a wrong default in
  // another field fails the case too.
  EXPECT_EQ(loadDescribed({path("c.xml")}), GetParam().expected);
}

// Uses the case's own name instead of a running number, so a failure shows directly which row of
// the table broke.
INSTANTIATE_TEST_SUITE_P(Cases, ReadingTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// The same list goes through good and bad files in turn, which shows that a failed load neither
// clears nor changes what it already holds.
TEST_F(ConnectionsFileTest, UnreadableFilesAddNothingAndKeepTheList) {
  writeFile(path("good.xml"), "<connections><c session='A' host='h' username='u'/></connections>");
  writeFile(path("empty.xml"), "");
  CConnectionMetadataList list;
  list.setXMLFilename(path("good.xml"));
  EXPECT_EQ(list.loadConnections(), 1);
  // Three different failures: a path that does not exist, a file without content, and the test's
  // directory itself, which "." resolves to. Each returns 0 records instead of stopping the test.
  for (const char* name : {"missing.xml", "empty.xml", "."}) {
    list.setXMLFilename(path(name));
    EXPECT_EQ(list.loadConnections(), 0) << name;
  }
  // Appends after what is there, without looking for duplicates.
  list.setXMLFilename(path("good.xml"));
  // The return value counts the records of this load, not the size of the list, which is now 2.
  EXPECT_EQ(list.loadConnections(), 1);
  // The same record appears twice, once from each good load and in that order, with nothing left
  // behind by the three failures between them.
  EXPECT_EQ(describe(list.getConnections()), "A|h|21|u||NONE|false\nA|h|21|u||NONE|false\n");
}

}  // namespace
