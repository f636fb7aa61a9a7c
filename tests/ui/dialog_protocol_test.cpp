/*
 * Requests and answers are encoded to text, decoded again and compared, while messages written by
 * hand fix the format and what must be refused. A field is its name, the byte length of its value,
 * a newline, the value and another newline; an empty "end" field closes the message. Decoding
 * gives an optional, so the tests assert that it holds something before they look inside. A
 * request holds either a certificate part or a connections part, according to the dialog it names.
 */
#include <gtest/gtest.h>

#include "ui/dialog_protocol.h"

namespace {

using dialog::Answer;
using dialog::Outcome;
using dialog::RecordData;

// A record whose values would upset a format that trusted line breaks or terminators: newlines, a
// zero byte, quotes, and a user name that reads like the closing field.
RecordData awkwardRecord() {
  RecordData r;
  r.id = 7;
  r.session = "two\nlines";
  // The explicit length counts 3 letters, the zero byte and 6 letters. Without it the string would
  // end at the zero byte and the case would test nothing.
  r.host = std::string("nul\0inside", 10);
  r.port = 65535;
  r.username = "end 0\n";  // looks like the end field
  r.password = "p\"&<'\r\n";
  // Differs from the numeric port on purpose: the two travel as separate fields, and neither may
  // be worked out from the other.
  r.portText = "70000";
  r.type = "FTPS";  // unknown types travel as the file holds them
  r.global = true;
  return r;
}

// Compares field by field, so a failure names the field that was lost or changed.
void expectSame(const RecordData& a, const RecordData& b) {
  EXPECT_EQ(a.id, b.id);
  EXPECT_EQ(a.session, b.session);
  EXPECT_EQ(a.host, b.host);
  EXPECT_EQ(a.port, b.port);
  EXPECT_EQ(a.portText, b.portText);
  EXPECT_EQ(a.username, b.username);
  EXPECT_EQ(a.password, b.password);
  EXPECT_EQ(a.type, b.type);
  EXPECT_EQ(a.global, b.global);
}

TEST(DialogProtocol, FramesFieldsByLength) {
  // The value has 3 bytes, the middle one a newline, which the length covers. The version is an
  // ordinary field too, the first one.
  EXPECT_EQ(dialog::encodeMessage({{"line", "a\nb"}}), "kestrel-dialog 1\n1\nline 3\na\nb\nend 0\n\n");
}

TEST(DialogProtocol, CertificateRequestKeepsEveryLineAsSent) {
  // Three lines that splitting or trimming would spoil: one has a newline inside, one is empty,
  // and one ends in a space.
  dialog::CertificateRequest sent{{"Common Name: x\ny", "", "SHA1 Hash: 0A "}, ""};
  auto got = dialog::decodeRequest(dialog::encodeRequest(sent));
  ASSERT_TRUE(got && got->certificate);
  EXPECT_FALSE(got->connections);
  EXPECT_EQ(got->certificate->reportLines, sent.reportLines);
  EXPECT_EQ(got->certificate->warning, "");

  sent.warning = "changed\nsince";
  got = dialog::decodeRequest(dialog::encodeRequest(sent));
  ASSERT_TRUE(got && got->certificate);
  EXPECT_EQ(got->certificate->warning, sent.warning);
  EXPECT_EQ(got->certificate->reportLines, sent.reportLines);
  // The warning comes before the report or not at all.
  EXPECT_FALSE(dialog::decodeRequest(dialog::encodeMessage({{"dialog", "certificate"}, {"line", "a"}, {"warning", "w"}})));
}

TEST(DialogProtocol, EveryCertificateAnswerComesBack) {
  for (Outcome outcome : {Outcome::Accept, Outcome::AlwaysTrust, Outcome::Disconnect}) {
    auto back = dialog::decodeAnswer(dialog::encodeAnswer(Answer{outcome, {}}));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->outcome, outcome);
  }
}

TEST(DialogProtocol, ConnectionsRequestAndAnswerKeepAwkwardBytes) {
  // A default record follows the awkward one, so empty fields cross as well and the border between
  // two records is checked.
  dialog::ConnectionsRequest sent{"/etc/g.xml", "", "you may not\nchange it", "notes", {awkwardRecord(), RecordData{}},
                                  "opens\non=this"};
  auto got = dialog::decodeRequest(dialog::encodeRequest(sent));
  ASSERT_TRUE(got && got->connections);
  EXPECT_EQ(got->connections->globalPath, "/etc/g.xml");
  EXPECT_EQ(got->connections->userPath, "");
  EXPECT_EQ(got->connections->globalReadOnly, "you may not\nchange it");
  EXPECT_EQ(got->connections->notes, "notes");
  EXPECT_EQ(got->connections->selected, "opens\non=this");
  ASSERT_EQ(got->connections->records.size(), 2u);
  expectSame(got->connections->records[0], sent.records[0]);
  expectSame(got->connections->records[1], sent.records[1]);

  // Without a connection to open on, the records follow the head directly.
  sent.selected.clear();
  got = dialog::decodeRequest(dialog::encodeRequest(sent));
  ASSERT_TRUE(got && got->connections);
  EXPECT_EQ(got->connections->selected, "");
  ASSERT_EQ(got->connections->records.size(), 2u);

  Answer answer{Outcome::Cancel, {awkwardRecord()}};
  auto back = dialog::decodeAnswer(dialog::encodeAnswer(answer));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->outcome, Outcome::Cancel);
  ASSERT_EQ(back->records.size(), 1u);
  expectSame(back->records[0], answer.records[0]);
}

TEST(DialogProtocol, EveryOutcomeSurvives) {
  for (Outcome o : {Outcome::Accept, Outcome::Disconnect, Outcome::Close, Outcome::Cancel, Outcome::Unavailable}) {
    auto back = dialog::decodeAnswer(dialog::encodeAnswer(Answer{o, {}}));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->outcome, o);
  }
}

// A helper that dies while writing leaves a prefix: no prefix may pass.
TEST(DialogProtocol, NoTruncatedAnswerIsAccepted) {
  // The user name "end 0\n" makes this hard: one of the prefixes stops right after text that looks
  // like the end. The last prefix lacks only the final newline and must fail as well.
  std::string whole = dialog::encodeAnswer(Answer{Outcome::Close, {awkwardRecord()}});
  for (size_t n = 0; n < whole.size(); ++n) EXPECT_FALSE(dialog::decodeAnswer(whole.substr(0, n))) << n;
  EXPECT_TRUE(dialog::decodeAnswer(whole));
}

TEST(DialogProtocol, RejectsMalformedMessages) {
  // The shortest valid answer. Most rows below are this text with one thing changed.
  const std::string good = dialog::encodeAnswer(Answer{Outcome::Accept, {}});
  // "accept" has 6 bytes. With a length of 5 the value would be "accep", and a "t" stands where
  // its closing newline must be. 99999999 promises more bytes than the message has.
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"trailing bytes", good + "x"},
      {"second end", good + "end 0\n\n"},
      {"other version", "kestrel-dialog 1\n2\nresult 6\naccept\nend 0\n\n"},
      {"no version", "result 6\naccept\nend 0\n\n"},
      {"length too short", "kestrel-dialog 1\n1\nresult 5\naccept\nend 0\n\n"},
      {"length not a number", "kestrel-dialog 1\n1\nresult 6x\naccept\nend 0\n\n"},
      {"negative length", "kestrel-dialog 1\n1\nresult -6\naccept\nend 0\n\n"},
      {"huge length", "kestrel-dialog 1\n1\nresult 99999999\naccept\nend 0\n\n"},
      {"upper-case name", "kestrel-dialog 1\n1\nResult 6\naccept\nend 0\n\n"},
      {"end with a value", "kestrel-dialog 1\n1\nresult 6\naccept\nend 1\nx\n"},
      {"unknown outcome", "kestrel-dialog 1\n1\nresult 3\nyes\nend 0\n\n"},
      {"empty", ""},
  };
  for (const auto& c : cases) EXPECT_FALSE(dialog::decodeAnswer(c.text)) << c.what;
}

TEST(DialogProtocol, RejectsBadRecords) {
  // Builds a complete record and swaps the value of one field. The name has to be one of the nine
  // listed; any other would change nothing and give a valid message.
  auto withRecordField = [](const std::string& name, const std::string& value) {
    dialog::Fields fields{{"result", "close"}};
    const char* names[] = {"record", "session", "host", "port", "port-text", "username", "password", "type", "global"};
    const char* values[] = {"1", "s", "h", "21", "", "u", "p", "NONE", "false"};
    for (int i = 0; i < 9; ++i) fields.emplace_back(names[i], name == names[i] ? value : values[i]);
    return dialog::encodeMessage(fields);
  };
  // The highest port is also the control: it shows that the record is otherwise acceptable, so the
  // refusals below come from the swapped value. 65536 is the first number out of range.
  EXPECT_TRUE(dialog::decodeAnswer(withRecordField("port", "65535")));
  EXPECT_FALSE(dialog::decodeAnswer(withRecordField("port", "65536")));
  EXPECT_FALSE(dialog::decodeAnswer(withRecordField("port", "")));
  EXPECT_FALSE(dialog::decodeAnswer(withRecordField("global", "TRUE")));
  EXPECT_FALSE(dialog::decodeAnswer(withRecordField("record", "one")));

  dialog::Fields missing{{"result", "close"}, {"record", "1"}, {"session", "s"}};
  EXPECT_FALSE(dialog::decodeAnswer(dialog::encodeMessage(missing)));
}

TEST(DialogProtocol, RequestMustNameAKnownDialog) {
  EXPECT_FALSE(dialog::decodeRequest(dialog::encodeMessage({{"dialog", "password"}})));
  EXPECT_FALSE(dialog::decodeRequest(dialog::encodeMessage({{"dialog", "certificate"}, {"record", "1"}})));
  EXPECT_FALSE(dialog::decodeRequest(dialog::encodeMessage({{"dialog", "connections"}, {"user-path", "u"}})));
}

}  // namespace
