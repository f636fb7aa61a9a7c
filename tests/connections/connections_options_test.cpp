// A record's options in the connections file: absent means the default, only
// what differs is written, what cannot be read is kept and makes the record
// unusable, and the proxy password is protected as the password is.
#include <gtest/gtest.h>

#include <string>

#include "connections/connection_options_text.h"
#include "tests/connections/connections_fixture.h"

namespace {

namespace text = connection_options_text;

// Each name is searched for as a plain substring of the whole written file, so a record in the
// test that uses this table must not contain one in its session, host or user name. "encoding"
// works here because the saved XML declaration names no encoding. The array width fits the longest
// name exactly: "data_connection" has 15 characters plus the terminator.
const char kOptionNames[][16] = {"data_connection", "active_ports",   "active_address", "proxy_type",
                                 "proxy_host",      "proxy_port",     "proxy_username", "proxy_password",
                                 "list_hidden",     "listing",        "post_login",     "start_folder",
                                 "keep_alive",      "encoding"};

// Fifteen fields feed fourteen attributes, because both port numbers share active_ports. A new
// option belongs here with a value other than its default: a default is not written, so a round
// trip would prove nothing about it.
ConnectionOptions everyOptionChanged() {
  ConnectionOptions o;
  o.dataConnection = DataConnection::kAuto;
  o.activePortFirst = 50000;
  o.activePortLast = 50100;
  o.activeAddress = "2001:db8::7";
  o.proxyType = ProxyType::kUserAtHost;
  o.proxyHost = "proxy.example";
  o.proxyPort = 2121;
  o.proxyUsername = "pu";
  // The quote, ampersand and less-than sign have an escaped form in XML, so the save test can look
  // for the password both raw and escaped.
  o.proxyPassword = "p\"&<q";
  o.listHidden = false;
  o.listing = ListingMethod::kList;
  // The line break separates two commands and has to come back as a line break, not as a space.
  o.postLogin = "SITE UMASK 022\nSITE IDLE 600";
  o.startFolder = "/var/www";
  o.keepAlive = false;
  o.encoding = "CP1251";
  return o;
}

TEST_F(ConnectionsFileTest, AnOlderFileLoadsWithEveryDefaultAndIsWrittenWithoutOptions) {
  const std::string user = path("user.xml");
  writeFile(user, "<connections><connection session='A' host='h' port='21' username='u' type='NONE' "
                  "global='false'/></connections>");
  CConnectionMetadataList list;
  list.setXMLFilename(user);
  ASSERT_EQ(list.loadConnections(), 1);
  CConnectionMetadata* a = list.findBySession("A");
  EXPECT_TRUE(a->getOptions() == ConnectionOptions());
  EXPECT_EQ(a->whyUnusable(), "");

  // The edit gives Save a reason to write the file; the checks below then look at newly written
  // text.
  a->setHost("other");
  ASSERT_TRUE(saveConnectionFiles(list, "", user));
  const std::string written = readFile(user);
  for (const char* name : kOptionNames) EXPECT_EQ(written.find(name), std::string::npos) << name << "\n" << written;
}

TEST_F(ConnectionsFileTest, EveryOptionSurvivesASaveAndAFreshRead) {
  const std::string user = path("user.xml");
  CConnectionMetadata* a = record("A", "pw", false);
  a->setOptions(everyOptionChanged());
  ASSERT_TRUE(saveConnections({a}, "", user));
  const std::string written = readFile(user);
  EXPECT_EQ(written.find("p\"&<q"), std::string::npos) << written;
  EXPECT_EQ(written.find("p&quot;&amp;&lt;q"), std::string::npos) << "the proxy password in clear\n" << written;
  // rfind with position 0 can match only at the start, so a result of 0 means the value begins
  // with the protection prefix.
  EXPECT_EQ(attributeIn(written, "proxy_password").rfind("{kestrel}", 0), 0u) << written;
  EXPECT_EQ(attributeIn(written, "active_ports"), "50000-50100");
  EXPECT_EQ(attributeIn(written, "proxy_type"), "USER@HOST");

  CConnectionMetadataList list;
  list.setXMLFilename(user);
  ASSERT_EQ(list.loadConnections(), 1);
  const CConnectionMetadata* read = list.findBySession("A");
  EXPECT_TRUE(read->getOptions() == everyOptionChanged());
  // The comparison above reports only true or false; this one prints the text if the line break is
  // lost.
  EXPECT_EQ(read->getOptions().postLogin, "SITE UMASK 022\nSITE IDLE 600");
  EXPECT_EQ(read->whyUnusable(), "");
}

// Only a value that differs from its default is written.
TEST_F(ConnectionsFileTest, OnlyOptionsThatDifferFromTheDefaultAreWritten) {
  const std::string user = path("user.xml");
  CConnectionMetadata* a = record("A", "", false);
  ConnectionOptions o;
  o.listHidden = false;
  o.proxyType = ProxyType::kSocks5;
  o.proxyHost = "socks";
  a->setOptions(o);
  ASSERT_TRUE(saveConnections({a}, "", user));
  const std::string written = readFile(user);
  EXPECT_EQ(attributeIn(written, "list_hidden"), "false");
  EXPECT_EQ(attributeIn(written, "proxy_type"), "SOCKS5");
  EXPECT_EQ(attributeIn(written, "proxy_host"), "socks");
  // "listing" can be searched for although list_hidden is written, since that name does not
  // contain it.
  for (const char* absent : {"data_connection", "proxy_port", "proxy_password", "listing", "keep_alive"})
    EXPECT_EQ(written.find(absent), std::string::npos) << absent << "\n" << written;
  // The port was left unset, so its attribute is absent and the number comes from the proxy type:
  // 1080 for SOCKS5.
  EXPECT_EQ(a->getOptions().proxyPortOrDefault(), 1080);
}

// Values this version cannot read are kept and written back as they were;
// the record is not opened, rather than opened with the option's default
// (a proxy ignored, active mode turned into passive).
TEST_F(ConnectionsFileTest, UnreadableOptionsMakeTheRecordUnusableAndSurviveASave) {
  // The rows cover wrong letter case, a reversed range, port 0, a single port instead of a range,
  // an octet above 255, a host name where an address is needed, ports above 65535, and unknown
  // words or encodings. No value contains a character that XML escapes, so the same text can be
  // searched for after the save.
  const struct {
    const char* attribute;
    const char* value;
  } cases[] = {
      {"data_connection", "Active"}, {"active_ports", "50100-50000"}, {"active_ports", "0-10"},
      {"active_ports", "5000"},      {"active_address", "10.0.0.256"}, {"active_address", "host.example"},
      {"proxy_type", "SOCKS"},       {"proxy_port", "0"},            {"proxy_port", "70000"},
      {"list_hidden", "yes"},        {"listing", "MLSD"},            {"keep_alive", "1"},
      {"encoding", "NO-SUCH-PAGE"},  {"encoding", "UTF-16"},         {"encoding", "CP1251//TRANSLIT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.attribute) + "=" + c.value);
    // Messages pile up across the loop; without this the count of one below would fail from the
    // second case on.
    errors().clear();
    const std::string user = path("user.xml");
    writeFile(user, std::string("<connections><c session='A' host='h' username='u' ") + c.attribute + "='" +
                        c.value + "'/><c session='OK' host='h' username='u'/></connections>");
    CConnectionMetadataList list;
    list.setXMLFilename(user);
    ASSERT_EQ(list.loadConnections(), 2);
    const std::string why = list.findBySession("A")->whyUnusable();
    EXPECT_NE(why.find(std::string(c.attribute) + " \"" + c.value + "\""), std::string::npos) << why;
    // One message for the load: the bad record is named and the good one beside it adds nothing.
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_NE(errors()[0].find("\"A\""), std::string::npos) << errors()[0];

    // Editing the other record forces a write while A stays untouched, so A's unreadable value has
    // to be carried through the rewrite.
    list.findBySession("OK")->setHost("changed");
    ASSERT_TRUE(saveConnectionFiles(list, "", user));
    EXPECT_NE(readFile(user).find(std::string(c.attribute) + "=\"" + c.value + "\""), std::string::npos)
        << readFile(user);
  }
}

TEST_F(ConnectionsFileTest, AProxyWithoutAHostIsNeverBypassed) {
  const std::string user = path("user.xml");
  writeFile(user, "<connections><c session='A' host='h' username='u' proxy_type='HTTP'/></connections>");
  CConnectionMetadataList list;
  list.setXMLFilename(user);
  ASSERT_EQ(list.loadConnections(), 1);
  EXPECT_NE(list.findBySession("A")->whyUnusable().find("proxy has no host"), std::string::npos);
}

TEST_F(ConnectionsFileTest, AProxyPasswordInClearIsReadAndProtectedAtTheNextSave) {
  const std::string user = path("user.xml");
  writeFile(user, "<connections><c session='A' host='h' username='u' proxy_type='SOCKS5' proxy_host='s' "
                  "proxy_username='pu' proxy_password='clear'/></connections>");
  CConnectionMetadataList list;
  list.setXMLFilename(user);
  ASSERT_EQ(list.loadConnections(), 1);
  // A value without the {kestrel} prefix is taken as the password itself.
  EXPECT_EQ(list.findBySession("A")->getOptions().proxyPassword, "clear");
  // Nothing edited: the clear value alone is reason to write.
  ASSERT_TRUE(saveConnectionFiles(list, "", user));
  const std::string written = readFile(user);
  EXPECT_EQ(written.find("clear"), std::string::npos) << written;
  EXPECT_EQ(attributeIn(written, "proxy_password").rfind("{kestrel}", 0), 0u) << written;
}

TEST_F(ConnectionsFileTest, AnUndecodableProxyPasswordIsEmptyKeptAndSaidSo) {
  const std::string user = path("user.xml");
  CConnectionMetadata* a = record("A", "", false);
  ConnectionOptions o;
  o.proxyType = ProxyType::kSocks5;
  o.proxyHost = "s";
  o.proxyPassword = "secret";
  a->setOptions(o);
  ASSERT_TRUE(saveConnections({a}, "", user));
  std::string stored = attributeIn(readFile(user), "proxy_password");
  std::string damaged = stored;
  // The prefix is 21 characters long, so this is index 30, the tenth character of the protected
  // part. The "u" is there because the record is not global.
  const size_t at = std::string("{kestrel}aes256gcm:u:").size() + 9;
  // Swapping between two letters guarantees a change and keeps the length. AES-GCM authenticates
  // its data, so one altered character is enough to make decoding fail.
  damaged[at] = damaged[at] == 'A' ? 'B' : 'A';
  std::string file = readFile(user);
  file.replace(file.find(stored), stored.size(), damaged);
  writeFile(user, file);

  CConnectionMetadataList list;
  list.setXMLFilename(user);
  ASSERT_EQ(list.loadConnections(), 1);
  CConnectionMetadata* read = list.findBySession("A");
  // The usable password and the stored text are kept apart: the first is empty, the second holds
  // the damaged value exactly as read.
  EXPECT_EQ(read->getOptions().proxyPassword, "");
  EXPECT_EQ(read->getUndecodableProxyPassword(), damaged);
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_NE(errors()[0].find("proxy password of \"A\""), std::string::npos) << errors()[0];
  // The edit is on the same record, so A is written anew and must still put back the damaged text
  // instead of an empty password.
  read->setHost("changed");
  ASSERT_TRUE(saveConnectionFiles(list, "", user));
  EXPECT_EQ(attributeIn(readFile(user), "proxy_password"), damaged);
}

TEST(ConnectionOptionsText, PortRanges) {
  // Both ends are inclusive, from 1 to 65535, and may be equal. 65536 has to be refused before it
  // is narrowed, since it would become 0 in a uint16_t. For refused texts the two numbers are
  // placeholders and are not compared.
  const struct {
    const char* text;
    bool ok;
    uint16_t first, last;
  } cases[] = {{"50000-50100", true, 50000, 50100}, {"1-65535", true, 1, 65535}, {"21-21", true, 21, 21},
               {"0-10", false, 0, 0},              {"10-65536", false, 0, 0},   {"20-10", false, 0, 0},
               {"10", false, 0, 0},                {"-10", false, 0, 0},        {" 1-2", false, 0, 0},
               {"1-2-3", false, 0, 0},             {"", false, 0, 0}};
  for (const auto& c : cases) {
    uint16_t first = 0, last = 0;
    EXPECT_EQ(text::portRangeFrom(c.text, &first, &last), c.ok) << c.text;
    if (c.ok) {
      // An accepted range must print back to the very text it was read from.
      EXPECT_EQ(text::portRangeText(first, last), c.text);
    }
  }
}

TEST(ConnectionOptionsText, Addresses) {
  for (const char* good : {"127.0.0.1", "0.0.0.0", "255.255.255.255", "::1", "::", "2001:db8::7", "fe80::1:2",
                           "1:2:3:4:5:6:7:8", "::ffff:192.0.2.1", "1::", "1:2:3:4:5:6::8"})
    EXPECT_TRUE(text::isIpAddress(good)) << good;
  // In "1:2:3:4:5:6:7::8" eight groups are already present, leaving nothing for "::" to stand for,
  // while "1:2:3:4:5:6::8" above has seven and leaves one. Leading zeros, brackets, zone names and
  // trailing blanks are refused too.
  for (const char* bad : {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "01.2.3.4", "1.2.3.4 ", "host", ":::", "1:::2",
                          "1::2::3", ":1::2", "1:2:3:4:5:6:7:8:9", "1:2:3:4:5:6:7", "12345::1", "g::1", "[::1]",
                          "1.2.3.4::", "fe80::1%eth0", "1:2:3:4:5:6:7::8", "1::2:"})
    EXPECT_FALSE(text::isIpAddress(bad)) << bad;
}

// Each line loses its surrounding blanks, tabs and carriage return, and is dropped if nothing
// remains: "\t CWD /x" gives "CWD /x", and the line of two blanks gives no entry.
TEST(ConnectionOptionsText, CommandLinesLeaveOutBlankLinesAndLineEnds) {
  EXPECT_EQ(text::commandLines("SITE A\r\n\n  \nSITE B  \n\t CWD /x"),
            (std::vector<std::string>{"SITE A", "SITE B", "CWD /x"}));
  // Empty text means no commands at all, not one empty command.
  EXPECT_EQ(text::commandLines(""), std::vector<std::string>{});
}

}  // namespace
