// Both find handles and the host's record, byte for byte.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "plugin/CConnectionMetadataLookup.h"
#include "plugin/CDirectoryLookup.h"

namespace {

// Reads four bytes at a raw offset, so a value is checked where the host will look for it,
// whatever the member there is called. memcpy avoids the alignment and aliasing trouble of a cast
// pointer. The result is in the machine's own byte order.
uint32_t u32At(const host::FindData& record, size_t offset) {
  uint32_t value;
  std::memcpy(&value, reinterpret_cast<const char*>(&record) + offset, sizeof value);
  return value;
}

TEST(FindDataLayout, OffsetsAreTheHosts) {
  EXPECT_EQ(offsetof(host::FindData, dwFileAttributes), 0u);
  // The time follows the attributes directly, as two 32-bit halves. A single 64-bit member with
  // 8-byte alignment would move to offset 8 and shift everything after it.
  EXPECT_EQ(offsetof(host::FindData, ftCreationTime), 4u);
  EXPECT_EQ(offsetof(host::FindData, ftLastAccessTime), 12u);
  EXPECT_EQ(offsetof(host::FindData, ftLastWriteTime), 20u);
  EXPECT_EQ(offsetof(host::FindData, nFileSizeHigh), 28u);
  EXPECT_EQ(offsetof(host::FindData, nFileSizeLow), 32u);
  EXPECT_EQ(offsetof(host::FindData, dwReserved0), 36u);
  EXPECT_EQ(offsetof(host::FindData, dwReserved1), 40u);
  EXPECT_EQ(offsetof(host::FindData, cFileName), 44u);
  EXPECT_EQ(offsetof(host::FindData, cAlternateFileName), 44u + 4096u);
  // The sum is 4154, which is not a multiple of 4. With the usual 4-byte alignment the compiler
  // would pad the record to 4156, so this holds only while the struct is packed.
  EXPECT_EQ(sizeof(host::FindData), 44u + 4096u + 14u);
}

TEST(DirectoryLookup, AnnouncesAUnixModeOnlyWhereTheListingHadOne) {
  auto entries = std::make_shared<DirEntryList>();
  DirEntry dos;
  dos.mName = "from a Windows server";
  dos.mAttributes = host::kAttrDirectory;
  dos.mHasMode = false;
  entries->push_back(dos);
  CDirectoryLookup lookup(entries);
  // The record starts uninitialised, so the attributes have to be assigned whole; or-ing bits into
  // the old value would fail the exact comparison below.
  host::FindData record;
  lookup.fillFindData(record);
  EXPECT_EQ(record.dwFileAttributes, host::kAttrDirectory);
}

TEST(DirectoryLookup, FillsEveryFieldAtItsOffset) {
  auto entries = std::make_shared<DirEntryList>();
  // mHasMode is not set here, so the mode bit expected below relies on its default in DirEntry.
  DirEntry dir;
  dir.mName = "a";
  dir.mAttributes = host::kAttrDirectory;
  dir.mMode = 0755;
  dir.mTime = 0x01D9ABCD12345678ull;
  dir.mSize = 5000000000ull;  // over 4 GiB: both halves matter
  entries->push_back(dir);

  CDirectoryLookup lookup(entries);
  host::FindData record;
  std::memset(&record, 0xAB, sizeof record);  // fillFindData must clear every field it does not set
  lookup.fillFindData(record);

  // 0x10 marks the directory and 0x80000000 announces a Unix mode, which the host then finds in
  // dwReserved0 at offset 36, here 0755.
  EXPECT_EQ(u32At(record, 0), 0x80000010u);
  EXPECT_EQ(u32At(record, 4), 0u);
  EXPECT_EQ(u32At(record, 8), 0u);
  EXPECT_EQ(u32At(record, 12), 0u);
  EXPECT_EQ(u32At(record, 16), 0u);
  EXPECT_EQ(u32At(record, 20), 0x12345678u);  // last-write low
  EXPECT_EQ(u32At(record, 24), 0x01D9ABCDu);  // last-write high
  EXPECT_EQ(u32At(record, 28), 1u);           // 5000000000 >> 32
  EXPECT_EQ(u32At(record, 32), 705032704u);   // 5000000000 & 0xFFFFFFFF
  EXPECT_EQ(u32At(record, 36), 0755u);
  EXPECT_EQ(u32At(record, 40), 0u);
  EXPECT_EQ(std::string(record.cFileName), "a");  // terminated; what follows is the host's
  for (char c : record.cAlternateFileName) EXPECT_EQ(c, 0);

  // The lookup starts on its first entry, so with one entry the first next() already reaches the
  // end. Asking again must stay false and not step past the list.
  EXPECT_FALSE(lookup.next());
  EXPECT_FALSE(lookup.next());
}

// The 4096-byte buffer keeps 4095 characters of the 5000 and a terminator. The second fill reuses
// the record still full of n's, so a length of 299 shows that the shorter name is terminated too.
TEST(DirectoryLookup, LongNamesAreCutToTheHostsBuffer) {
  auto entries = std::make_shared<DirEntryList>();
  DirEntry longName;
  longName.mName = std::string(5000, 'n');
  entries->push_back(longName);
  DirEntry shortName;
  shortName.mName = std::string(299, 's');
  entries->push_back(shortName);

  CDirectoryLookup lookup(entries);
  host::FindData record;
  lookup.fillFindData(record);
  EXPECT_EQ(std::strlen(record.cFileName), 4095u);
  ASSERT_TRUE(lookup.next());
  lookup.fillFindData(record);
  EXPECT_EQ(std::strlen(record.cFileName), 299u);
}

TEST(DirectoryLookup, KeepsItsListingAfterTheDispatcherDropsIt) {
  auto entries = std::make_shared<DirEntryList>();
  DirEntry a;
  a.mName = "kept";
  entries->push_back(a);
  CDirectoryLookup lookup(entries);
  // This drops only the test's reference. The lookup must hold its own share of the list, or the
  // fill below would read freed entries.
  entries.reset();
  host::FindData record;
  lookup.fillFindData(record);
  EXPECT_STREQ(record.cFileName, "kept");
}

TEST(ConnectionLookup, ConnectionsThenThePluginsEntries) {
  CConnectionMetadataList list;
  for (const char* name : {"A", "B"}) {
    auto* record = new CConnectionMetadata;
    record->setSession(name);
    list.addConnection(record);
  }
  // Any real date: "no time" shows as 9999-12-31 in a host.
  const uint64_t dated = 0x01DB5C2A12345678ull;
  // createLookup returns a raw pointer that the caller must delete, hence the unique_ptr. The one
  // time passed in is reported as the last write of each entry, connections and plugin entries
  // alike.
  std::unique_ptr<CConnectionMetadataLookup> lookup(list.createLookup(dated));
  // A later change to the list does not change an open walk.
  list.setConnections({});

  host::FindData record;
  std::vector<std::pair<std::string, uint32_t>> seen;
  lookup->fillFindData(record);
  seen.emplace_back(record.cFileName, record.dwFileAttributes);
  EXPECT_EQ(u32At(record, 20), 0x12345678u);
  EXPECT_EQ(u32At(record, 24), 0x01DB5C2Au);
  // The first entry was filled before the loop, so next() comes before each further fill, the same
  // order as a find-first followed by find-nexts.
  while (lookup->next()) {
    lookup->fillFindData(record);
    seen.emplace_back(record.cFileName, record.dwFileAttributes);
    EXPECT_EQ(u32At(record, 24), 0x01DB5C2Au) << record.cFileName;
  }
  // The attributes tell the two kinds apart: connections are directories the host can enter, the
  // plugin's own entries are plain files with no bits set.
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, uint32_t>>{
                      {"A", host::kAttrDirectory},
                      {"B", host::kAttrDirectory},
                      {"Connections", 0u},
                      {"Quick connect", 0u}}));
  EXPECT_FALSE(lookup->next());
  EXPECT_FALSE(lookup->next());
}

// Even with no connections the walk starts on a valid entry, so the first fill needs no check for
// emptiness.
TEST(ConnectionLookup, EmptyListYieldsOnlyThePluginsEntries) {
  CConnectionMetadataList list;
  std::unique_ptr<CConnectionMetadataLookup> lookup(list.createLookup(0x01DB5C2A12345678ull));
  host::FindData record;
  lookup->fillFindData(record);
  EXPECT_STREQ(record.cFileName, "Connections");
  EXPECT_EQ(record.dwFileAttributes, 0u);
  ASSERT_TRUE(lookup->next());
  lookup->fillFindData(record);
  EXPECT_STREQ(record.cFileName, "Quick connect");
  EXPECT_EQ(record.dwFileAttributes, 0u);
  EXPECT_FALSE(lookup->next());
}

}  // namespace
