// Connection records, their type texts and lookup by name.
#include <gtest/gtest.h>

#include "connections/CConnectionMetadataList.h"

namespace {

// Checks connection records on their own, with no file or session: the type texts in both
// directions, validity and text forms, and lookup in a list. Each type must survive the way from
// text to value and back.
TEST(ConnectionType, TextsBothWays) {
  const struct {
    const char* text;
    ConnectionType type;
  } cases[] = {{"NONE", NONE},         {"PLAIN", PLAIN},       {"SSL", SSL},
               {"AUTH SSL", AUTH_SSL}, {"AUTH TLS", AUTH_TLS}, {"AUTH TLS SECURE", AUTH_TLS_SECURE}};
  for (const auto& c : cases) {
    EXPECT_EQ(CConnectionMetadataList::typeFromString(c.text), c.type) << c.text;
    EXPECT_EQ(CConnectionMetadataList::typeToString(c.type), c.text);
  }
  // The match is exact: another case, a stray blank or a shortened text falls back to NONE.
  for (const char* odd : {"", "auth tls", " SSL", "AUTH TLS SECURE ", "TLS"})
    EXPECT_EQ(CConnectionMetadataList::typeFromString(odd), NONE) << odd;
  EXPECT_EQ(CConnectionMetadataList::typeToString(6), "NONE");
  EXPECT_EQ(CConnectionMetadataList::typeToString(-1), "NONE");
}

TEST(ConnectionRecord, ValidityPortTextAndLogForm) {
  CConnectionMetadata record;
  record.setSession("A");
  record.setHost("h");
  // A session name and a host are not enough; the user name is still missing.
  EXPECT_FALSE(record.isValid());
  record.setUsername("u");
  EXPECT_TRUE(record.isValid());  // an empty password is fine

  record.setPort(0);
  EXPECT_EQ(record.getPortString(), "0");
  record.setPort(65535);
  EXPECT_EQ(record.getPortString(), "65535");

  record.setPassword("secret");
  record.setGlobal(true);
  // The log form leaves out the password, which was set just above.
  EXPECT_EQ(record.toString(), "[session=A, host=h, global=true]");

  CConnectionMetadata copy(record);
  copy.setSession("copy");
  EXPECT_EQ(record.getSession(), "A");
  EXPECT_EQ(copy.getPassword(), "secret");
}

TEST(ConnectionList, FindBySessionReturnsTheFirstOfAName) {
  CConnectionMetadataList list;
  auto* first = new CConnectionMetadata;
  first->setSession("A");
  auto* second = new CConnectionMetadata;
  second->setSession("A");
  list.addConnection(first);
  list.addConnection(second);
  // Both records have the same name, so only the address tells which one was found.
  EXPECT_EQ(list.findBySession("A"), first);
  // Lookup is case-sensitive, and an empty name finds nothing.
  EXPECT_EQ(list.findBySession("a"), nullptr);
  EXPECT_EQ(list.findBySession(""), nullptr);

  // Unlinked records stay alive for whoever still holds them.
  list.setConnections({second});
  EXPECT_EQ(list.findBySession("A"), second);
  // This would read freed memory if setConnections deleted the records it drops.
  EXPECT_EQ(first->getSession(), "A");
}

}  // namespace
