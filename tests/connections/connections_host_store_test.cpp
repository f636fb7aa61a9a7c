// Passwords kept in the host's password store: the file holds none, and the
// store follows the editor's changes with the host's modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "base/host_password_store.h"
#include "connections/host_stored_passwords.h"
#include "tests/connections/connections_fixture.h"

namespace {

// The host's store as the probed host answers: 2 while its master password
// is not entered, 3 for a name it does not hold.
std::map<std::string, std::string> gStored;
// While true, the store refuses each call before it looks at or changes gStored.
bool gLocked = false;
// The mode of each call in order, refused ones included, so a test can tell which kind of access
// was tried last.
std::vector<int> gModes;

// The meaning of the password argument depends on the mode: the text to save, the buffer to fill,
// or, for a copy or move, the new name of the entry.
int KESTREL_HOST_CALL inMemoryStore(int, int, int mode, char* name, char* password, int maxLength) {
  gModes.push_back(mode);
  if (gLocked) return host::kFileNotFound;
  switch (mode) {
    case host::kCryptSave: gStored[name] = password; return host::kFileOk;
    case host::kCryptLoad:
    case host::kCryptLoadNoUi: {
      auto it = gStored.find(name);
      if (it == gStored.end()) return host::kFileReadError;
      // Cuts a password that does not fit to maxLength - 1 characters and still ends it with a
      // zero.
      snprintf(password, static_cast<size_t>(maxLength), "%s", it->second.c_str());
      return host::kFileOk;
    }
    case host::kCryptCopy:
    case host::kCryptMove: {
      auto it = gStored.find(name);
      if (it == gStored.end()) return host::kFileReadError;
      gStored[password] = it->second;
      // A copy and a move differ only here: the copy leaves the old entry for a later delete.
      if (mode == host::kCryptMove) gStored.erase(name);
      return host::kFileOk;
    }
    case host::kCryptDelete: gStored.erase(name); return host::kFileOk;
  }
  return host::kFileWriteError;
}

class HostStoreTest : public ConnectionsFileTest {
 protected:
  void SetUp() override {
    ConnectionsFileTest::SetUp();
    // The store and its log are globals that outlive a test, so they are emptied before the
    // callback is registered.
    gStored.clear();
    gModes.clear();
    gLocked = false;
    host_password_store::setCallback(0, inMemoryStore, 0, host::kCryptMasterPasswordSet);
  }
  void TearDown() override {
    // Drops the callback, so a later test in the same process does not reach this store.
    host_password_store::forget();
    ConnectionsFileTest::TearDown();
  }
  // A record the list owns, as the editor's records are.
  CConnectionMetadata* add(CConnectionMetadataList& list, const std::string& session, const std::string& password) {
    // record() returns an object the fixture owns. The list gets a copy, since one object with two
    // owners would be deleted twice.
    auto* added = new CConnectionMetadata(*record(session, password, false));
    list.addConnection(added);
    return added;
  }
  static void useHostStore(CConnectionMetadata* record, bool host) {
    // Changes one field of the current options and writes the whole set back, so proxy settings
    // made earlier survive.
    ConnectionOptions options = record->getOptions();
    options.passwordStore = host ? PasswordStore::kHost : PasswordStore::kFile;
    record->setOptions(options);
  }
  // One editor round: `edit` changes the list, then the files are written.
  template <class Edit>
  void editAndSave(CConnectionMetadataList& list, Edit edit) {
    // Must be taken before the edit: after a rename from "A" to "B" the list no longer knows the
    // name under which the old entry is stored.
    const auto before = host_stored_passwords::remember(list.getConnections());
    edit();
    host_stored_passwords::beforeWriting(before, list);
    // A failed write returns from this helper only. afterWriting is then skipped, but the calling
    // test goes on.
    ASSERT_TRUE(saveConnectionFiles(list, "", path("user.xml")));
    host_stored_passwords::afterWriting(before, list);
  }
};

// Covers both passwords of a connection, the login's and the proxy's, on their way from the file
// to the store and back into a login.
TEST_F(HostStoreTest, MovingIntoTheStoreLeavesNoPasswordInTheFileAndALoginReadsItBack) {
  CConnectionMetadataList list;
  CConnectionMetadata* a = add(list, "A", "secret-a");
  ConnectionOptions options = a->getOptions();
  options.proxyType = ProxyType::kSocks5;
  options.proxyHost = "proxy";
  options.proxyPassword = "secret-p";
  a->setOptions(options);
  ASSERT_TRUE(saveConnectionFiles(list, "", path("user.xml")));
  // The starting point: the file holds a password before the switch, so the empty value found
  // later is the work of the switch.
  ASSERT_NE(attributeIn(readFile(path("user.xml")), "password"), "");

  editAndSave(list, [&] { useHostStore(a, true); });
  const std::string text = readFile(path("user.xml"));
  // The two attributes end differently: "password" stays with an empty value, while
  // "proxy_password" is left out altogether.
  EXPECT_EQ(attributeIn(text, "password"), "");
  EXPECT_EQ(attributeIn(text, "proxy_password"), "<absent>");
  EXPECT_EQ(attributeIn(text, "password_store"), "host");
  // Both passwords contain "secret", so one search finds either of them in plain text anywhere in
  // the file.
  EXPECT_EQ(text.find("secret"), std::string::npos);
  EXPECT_EQ(gStored["A"], "secret-a");
  // The proxy's password has an entry of its own, under the session name followed by "/proxy".
  EXPECT_EQ(gStored["A/proxy"], "secret-p");

  // As a fresh start reads it: no password in memory until the login asks the store.
  CConnectionMetadataList again;
  again.setXMLFilename(path("user.xml"));
  again.loadConnections();
  // The login works on a copy, which is what loadInto fills.
  CConnectionMetadata login(*again.findBySession("A"));
  EXPECT_EQ(login.getPassword(), "");
  std::string why;
  ASSERT_TRUE(host_stored_passwords::loadInto(login, false, &why)) << why;
  EXPECT_EQ(login.getPassword(), "secret-a");
  EXPECT_EQ(login.getOptions().proxyPassword, "secret-p");
  // The false passed to loadInto selects the load that shows no dialog.
  EXPECT_EQ(gModes.back(), host::kCryptLoadNoUi);
}

TEST_F(HostStoreTest, RenameCopiesThenRemovesTheOldEntriesAndDeleteRemovesThem) {
  CConnectionMetadataList list;
  CConnectionMetadata* a = add(list, "A", "secret-a");
  editAndSave(list, [&] { useHostStore(a, true); });
  ASSERT_EQ(gStored.count("A"), 1u);

  editAndSave(list, [&] { a->setSession("B"); });
  EXPECT_EQ(gStored.count("A"), 0u);
  EXPECT_EQ(gStored["B"], "secret-a");
  // Looks through the whole log, because the removal of the old entry comes after the copy.
  EXPECT_NE(std::find(gModes.begin(), gModes.end(), host::kCryptCopy), gModes.end());

  // With the list empty, the remembered state is all that still names "B". The pointer a is not
  // used from here on.
  editAndSave(list, [&] { list.setConnections({}); });
  EXPECT_TRUE(gStored.empty());
}

TEST_F(HostStoreTest, ALockedStoreAsksNothingAndFailsWithAReason) {
  CConnectionMetadata* a = record("A", "", false);
  useHostStore(a, true);
  gLocked = true;
  // Both ways must fail alike; they differ just in the mode sent, where permission to ask selects
  // kCryptLoad.
  for (bool mayAsk : {true, false}) {
    std::string why;
    EXPECT_FALSE(host_stored_passwords::loadInto(*a, mayAsk, &why));
    EXPECT_NE(why.find("master password"), std::string::npos) << why;
    EXPECT_EQ(gModes.back(), mayAsk ? host::kCryptLoad : host::kCryptLoadNoUi);
  }
}

TEST_F(HostStoreTest, LeavingTheStoreBringsThePasswordBackIntoTheFile) {
  CConnectionMetadataList list;
  CConnectionMetadata* a = add(list, "A", "secret-a");
  editAndSave(list, [&] { useHostStore(a, true); });
  // With the copy in memory gone, the "secret-a" expected in the file below can come only from the
  // store.
  a->setPassword("");  // as read from the file, before any login

  editAndSave(list, [&] { useHostStore(a, false); });
  EXPECT_TRUE(gStored.empty());
  EXPECT_EQ(loadDescribed({path("user.xml")}), "A|A.example|21|user-A|secret-a|NONE|false\n");
}

TEST_F(HostStoreTest, WithoutAStoreTheRecordKeepsItsPasswordInTheFile) {
  // Undoes the registration made in SetUp, so the edit below asks for a store that is not there.
  host_password_store::forget();
  CConnectionMetadataList list;
  CConnectionMetadata* a = add(list, "A", "secret-a");
  editAndSave(list, [&] { useHostStore(a, true); });
  // The choice itself is set back to the file, so the record agrees with where its password really
  // is.
  EXPECT_EQ(a->getOptions().passwordStore, PasswordStore::kFile);
  EXPECT_EQ(loadDescribed({path("user.xml")}), "A|A.example|21|user-A|secret-a|NONE|false\n");
}

}  // namespace
