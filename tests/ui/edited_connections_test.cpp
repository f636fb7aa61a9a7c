#include <gtest/gtest.h>

#include "ui/EditedConnections.h"
#include "ui/portFromText.h"

namespace {

CConnectionMetadata* addRecord(CConnectionMetadataList& list, const std::string& session, bool global = false) {
  auto* r = new CConnectionMetadata();
  r->setSession(session);
  r->setHost(session + ".example");
  r->setUsername("user");
  r->setPassword("secret");
  r->setGlobal(global);
  list.addConnection(r);
  return r;
}

TEST(EditedConnections, DescribesRecordsWithPositionsAsIds) {
  CConnectionMetadataList list;
  addRecord(list, "a");
  CConnectionMetadata* b = addRecord(list, "b", true);
  b->setType(AUTH_TLS_SECURE);
  b->setPort(990);
  auto described = describeConnections(list.getConnections());
  ASSERT_EQ(described.size(), 2u);
  EXPECT_EQ(described[0].id, 1u);
  EXPECT_EQ(described[1].id, 2u);
  EXPECT_EQ(described[1].type, "AUTH TLS SECURE");
  EXPECT_EQ(described[1].port, 990u);
  EXPECT_TRUE(described[1].global);
  EXPECT_EQ(described[1].password, "secret");
}

// The dispatcher's records are the same objects after the edit: a session
// holding one sees the change, and a deleted one is still valid.
TEST(EditedConnections, AppliesEditsInPlaceAddsAndUnlinks) {
  CConnectionMetadataList list;
  CConnectionMetadata* a = addRecord(list, "a");
  CConnectionMetadata* b = addRecord(list, "b");
  CConnectionMetadataList::Records snapshot = list.getConnections();

  std::vector<dialog::RecordData> edited = describeConnections(snapshot);
  edited[1].session = "b2";
  edited[1].port = 2121;
  edited[1].type = "SSL";
  dialog::RecordData added;
  added.session = "<new session>";
  added.host = "<host name>";
  added.username = "<user name>";
  edited.push_back(added);
  edited.erase(edited.begin());  // a deleted

  std::string reason;
  ASSERT_TRUE(applyEditedConnections(list, snapshot, edited, reason)) << reason;
  CConnectionMetadataList::Records now = list.getConnections();
  ASSERT_EQ(now.size(), 2u);
  EXPECT_EQ(now[0], b);
  EXPECT_EQ(b->getSession(), "b2");
  EXPECT_EQ(b->getPort(), 2121);
  EXPECT_EQ(b->getType(), SSL);
  EXPECT_EQ(now[1]->getSession(), "<new session>");
  EXPECT_NE(now[1], a);
  EXPECT_EQ(a->getSession(), "a");  // unlinked, still alive and unchanged
  EXPECT_EQ(list.findBySession("a"), nullptr);
}

TEST(EditedConnections, RefusesUnknownOrRepeatedIdsAndChangesNothing) {
  CConnectionMetadataList list;
  CConnectionMetadata* a = addRecord(list, "a");
  CConnectionMetadataList::Records snapshot = list.getConnections();
  for (unsigned badId : {2u, 1u}) {
    std::vector<dialog::RecordData> edited = describeConnections(snapshot);
    edited[0].session = "changed";
    dialog::RecordData extra = edited[0];
    extra.id = badId;  // 2 does not exist; 1 appears twice
    edited.push_back(extra);
    std::string reason;
    EXPECT_FALSE(applyEditedConnections(list, snapshot, edited, reason)) << badId;
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(a->getSession(), "a");
    EXPECT_EQ(list.getConnections(), snapshot);
  }
}

TEST(EditedConnections, NewPasswordDropsAnUndecodableStoredValue) {
  CConnectionMetadataList list;
  CConnectionMetadata* kept = addRecord(list, "kept");
  CConnectionMetadata* changed = addRecord(list, "changed");
  kept->setPassword("");
  kept->setUndecodablePassword("{kestrel}old");
  changed->setPassword("");
  changed->setUndecodablePassword("{kestrel}old");
  CConnectionMetadataList::Records snapshot = list.getConnections();
  std::vector<dialog::RecordData> edited = describeConnections(snapshot);
  edited[1].password = "new";
  std::string reason;
  ASSERT_TRUE(applyEditedConnections(list, snapshot, edited, reason));
  EXPECT_EQ(kept->getUndecodablePassword(), "{kestrel}old");
  EXPECT_EQ(changed->getPassword(), "new");
  EXPECT_EQ(changed->getUndecodablePassword(), "");
}

TEST(PortFromText, ReadsLikeTheCLibraryModulo65536) {
  const struct {
    const char* text;
    uint16_t port;
  } cases[] = {{"21", 21},       {"65535", 65535}, {"65536", 0},    {"65537", 1},   {"abc", 0},
               {"12ab", 12},     {"  8021", 8021}, {"+99", 99},     {"-1", 65535},  {"-", 0},
               {"99999999999999999999", 65535},
               {"", 0}};
  for (const auto& c : cases) EXPECT_EQ(portFromText(c.text), c.port) << c.text;
}

}  // namespace
