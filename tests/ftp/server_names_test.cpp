// Names on their way between a UTF-8 server and the host on this system,
// where the host takes the server's bytes: nothing is converted, nothing is
// refused, whatever the bytes (the Windows conversion is tested under Wine,
// tests/windows/win).
#include <gtest/gtest.h>

#include <string>

#include "ftp/ServerNameCodec.h"
#include "platform/name_encoding.h"

namespace {

const char* const kNames[] = {
    "plain.txt", "caf\xC3\xA9", "\xD0\x96ur\xD0\xBD" "al", "latin1 \xE4 not utf-8", "\xE2\x82\xAC 100", "a?b", "",
};

TEST(NameEncoding, NamesPassAsBytesBothWays) {
  for (const char* name : kNames) {
    std::string host = "stale";
    EXPECT_TRUE(name_encoding::utf8ToHost(name, host)) << name;
    EXPECT_EQ(host, name);
    EXPECT_EQ(name_encoding::hostToUtf8(name), name);
  }
}

TEST(ServerNameCodec, AUtf8ServersListingAndCommandsKeepTheirBytes) {
  for (bool utf8 : {false, true}) {
    ServerNameCodec codec;
    codec.setServerUtf8(utf8);
    DirEntryList entries;
    for (const char* name : kNames) entries.push_back(DirEntry{host::kAttrNormal, 0, true, 0, 0, name, name, TimeDetail::kNone, "", ""});
    codec.toHost(entries.begin(), entries.end());
    auto entry = entries.begin();
    for (const char* name : kNames) {
      EXPECT_EQ(entry->mName, name);
      EXPECT_EQ(entry->mLinkTarget, name);
      std::string sent;
      EXPECT_TRUE(codec.toServer("RETR", std::string("/pub/") + name, sent)) << name;
      EXPECT_EQ(sent, std::string("/pub/") + name);
      EXPECT_EQ(codec.pathToHost(std::string("/home/") + name + "/x"), std::string("/home/") + name + "/x");
      ++entry;
    }
  }
}

}  // namespace
