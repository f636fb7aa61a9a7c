/*
 * Checks the step between stored connection records and the plain data that a dialog edits.
 * Records are described as a vector of values, the test alters that vector as a user would, and
 * applyEditedConnections carries the result back into the list. The snapshot taken before
 * describing ties both sides together, since an id is a 1-based position in it. The later tests
 * cover the form rules for ports, names and required fields, which work on values and a record
 * list and need no window.
 */
#include <gtest/gtest.h>

#include "ui/edited_connections.h"
#include "ui/connection_form.h"

namespace {

// The new record is handed to the list and no test deletes it. The returned pointer lets a test
// alter the record later and compare object identity after an edit.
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
  // Ids count from 1, so index 0 has id 1 and index 1 has id 2.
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
  // Index 1 is b with id 2. The id travels with the entry, so b is still matched after the erase
  // below moves it to index 0.
  edited[1].session = "b2";
  edited[1].port = 2121;
  edited[1].type = "SSL";
  // No id is set here. That marks the entry as new, so applying creates a record instead of
  // looking one up in the snapshot.
  dialog::RecordData added;
  added.session = "<new session>";
  added.host = "<host name>";
  added.username = "<user name>";
  edited.push_back(added);
  // Deletion is expressed by absence: id 1 no longer occurs in the edited vector, so a is taken
  // out of the list.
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
  // With one record in the snapshot the only valid id is 1. Both passes use the same list, which
  // works because a refused edit must leave it as it was.
  for (unsigned badId : {2u, 1u}) {
    std::vector<dialog::RecordData> edited = describeConnections(snapshot);
    // The first entry is valid and carries a change. Code that applied entries while still
    // checking them would rename a before it reached the bad id, and the session check below would
    // catch that.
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
  // addRecord stored "secret", so it is emptied to leave the record with nothing but the
  // undecodable text.
  kept->setPassword("");
  kept->setUndecodablePassword("{kestrel}old");
  changed->setPassword("");
  changed->setUndecodablePassword("{kestrel}old");
  CConnectionMetadataList::Records snapshot = list.getConnections();
  std::vector<dialog::RecordData> edited = describeConnections(snapshot);
  edited[1].password = "new";
  std::string reason;
  ASSERT_TRUE(applyEditedConnections(list, snapshot, edited, reason));
  // The password of kept came back as empty as it went out. That must not count as a request to
  // clear the stored text.
  EXPECT_EQ(kept->getUndecodablePassword(), "{kestrel}old");
  EXPECT_EQ(changed->getPassword(), "new");
  EXPECT_EQ(changed->getUndecodablePassword(), "");
}

// Unknown type and port texts come back from the editor as they went and
// stay unusable; a type chosen in the editor replaces an unknown one.
TEST(EditedConnections, UnknownTextsRoundTripUntilReplaced) {
  CConnectionMetadataList list;
  CConnectionMetadata* kept = addRecord(list, "kept");
  kept->setUnknownTypeText("FTPS");
  // 70000 is above the highest port, 65535, so it is kept as text beside the numeric port.
  kept->setUnusablePortText("70000");
  CConnectionMetadata* fixed = addRecord(list, "fixed");
  fixed->setUnknownTypeText("TLS");
  CConnectionMetadataList::Records snapshot = list.getConnections();
  std::vector<dialog::RecordData> edited = describeConnections(snapshot);
  EXPECT_EQ(edited[0].type, "FTPS");
  EXPECT_EQ(edited[0].portText, "70000");
  // Applying this has to set the known type and also clear the old text "TLS", or the record would
  // carry two answers for its type.
  edited[1].type = "AUTH TLS SECURE";
  std::string reason;
  ASSERT_TRUE(applyEditedConnections(list, snapshot, edited, reason));
  EXPECT_EQ(kept->getUnknownTypeText(), "FTPS");
  EXPECT_EQ(kept->getUnusablePortText(), "70000");
  EXPECT_NE(kept->whyUnusable(), "");
  EXPECT_EQ(fixed->getUnknownTypeText(), "");
  EXPECT_EQ(fixed->getType(), AUTH_TLS_SECURE);
}

TEST(ConnectionForm, PortIsANumberFrom1To65535) {
  // Besides the edges, these are texts that lenient parsing would let through: cut to 16 bits,
  // 65536 becomes 0 and 65537 becomes 1, while strtol skips the blank in " 21", takes the sign in
  // "+21" and reads "12ab" as 12.
  for (const char* bad : {"", "0", "65536", "65537", "70000", "abc", "12ab", " 21", "+21", "-1", "999999"})
    EXPECT_FALSE(connection_form::parsePort(bad)) << bad;
  EXPECT_EQ(connection_form::parsePort("1"), 1);
  EXPECT_EQ(connection_form::parsePort("65535"), 65535);
  // A leading zero does not switch to octal, where 021 would be 17.
  EXPECT_EQ(connection_form::parsePort("021"), 21);
}

TEST(ConnectionForm, RefusesWhatCannotBeStoredNamingTheField) {
  CConnectionMetadataList list;
  CConnectionMetadata* work = addRecord(list, "Work");
  addRecord(list, "Home");
  connection_form::Values good = connection_form::valuesOf(*work);
  // The third argument is the record being edited. Its own name does not count as taken, so the
  // unchanged values of work pass, and a result without a problem tests false.
  EXPECT_FALSE(connection_form::check(good, list.getConnections(), work));
  using connection_form::Field;
  // Each row spoils one field of otherwise valid values through a member pointer. The loop starts
  // from a fresh copy of good, so the reported field can only stem from that row.
  const struct {
    std::string connection_form::Values::*field;
    const char* value;
    Field expected;
  } cases[] = {{&connection_form::Values::session, "", Field::kSession},
               {&connection_form::Values::session, "Home", Field::kSession},
               {&connection_form::Values::session, "a/b", Field::kSession},
               {&connection_form::Values::session, "a\\b", Field::kSession},
               {&connection_form::Values::session, "Connections", Field::kSession},
               {&connection_form::Values::host, "", Field::kHost},
               {&connection_form::Values::port, "65537", Field::kPort},
               {&connection_form::Values::port, "abc", Field::kPort},
               {&connection_form::Values::username, "", Field::kUsername}};
  for (const auto& c : cases) {
    connection_form::Values values = good;
    values.*c.field = c.value;
    connection_form::Problem problem = connection_form::check(values, list.getConnections(), work);
    EXPECT_EQ(problem.field, c.expected) << c.value;
    EXPECT_FALSE(problem.text.empty()) << c.value;
  }
  // A new record may not take a name in use either.
  EXPECT_EQ(connection_form::check(good, list.getConnections(), nullptr).field, Field::kSession);
  connection_form::Values unknown = good;
  // The type is an optional and not a string, so it does not fit the member pointer in the table
  // and gets its own check. Left empty, it is refused.
  unknown.type.reset();
  EXPECT_EQ(connection_form::check(unknown, list.getConnections(), work).field, Field::kType);
}

TEST(ConnectionForm, DuplicateGetsTheFirstFreeName) {
  CConnectionMetadataList list;
  addRecord(list, "Work");
  addRecord(list, "Work (2)");
  addRecord(list, "Work (4)");
  // Numbering starts at 2 and takes the first gap: (2) is in use, (3) is free, so the existing (4)
  // does not matter.
  EXPECT_EQ(connection_form::freeName("Work", list.getConnections()), "Work (3)");
  // The plain name is not offered even though no record is called Home; the result still carries a
  // number.
  EXPECT_EQ(connection_form::freeName("Home", list.getConnections()), "Home (2)");
}

}  // namespace
