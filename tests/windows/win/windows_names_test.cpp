// Names between a UTF-8 server and the host's ANSI code page, as the
// system converts them: exact where the code page holds the characters, "?"
// and refused on the way back where it does not.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "ftp/ServerNameCodec.h"
#include "platform/name_encoding.h"

namespace {

struct NameCase {
  const char* utf8;
  const char* ansi1252;  // as code page 1252 shows it
  bool exact;
};

const NameCase kCases[] = {
    {"plain name.txt", "plain name.txt", true},
    {"caf\xC3\xA9 \xC3\xBC", "caf\xE9 \xFC", true},
    {"\xE2\x82\xAC" "100", "\x80" "100", true},  // the euro sign, 0x80 in 1252
    {"\xD0\x96urnal", "?urnal", false},          // Cyrillic
    {"a\xC4\x81" "b", "a?b", false},             // a-macron: no best fit to "a"
    {"\xE4\xB8\xAD\xE6\x96\x87", "??", false},   // two CJK characters
    {"latin1 \xE4 byte", "latin1 ? byte", false},  // not UTF-8 at all
    {"", "", true},
};

TEST(NameEncoding, NamesTheCodePageHoldsRoundTripAndOthersShowAQuestionMark) {
  for (const NameCase& c : kCases) {
    std::string host;
    const bool exact = name_encoding::utf8ToHost(c.utf8, host);
    // Whatever the code page: an exact name comes back as it went; one that
    // is not carries a "?" the server's name does not have.
    if (exact) {
      EXPECT_EQ(name_encoding::hostToUtf8(host), c.utf8) << c.utf8;
    } else {
      EXPECT_NE(host.find('?'), std::string::npos) << c.utf8;
    }
    if (GetACP() == 1252) {
      EXPECT_EQ(exact, c.exact) << c.utf8;
      EXPECT_EQ(host, c.ansi1252) << c.utf8;
    }
  }
  if (GetACP() == 1252) {
    EXPECT_EQ(name_encoding::hostToUtf8("caf\xE9 \x80"), "caf\xC3\xA9 \xE2\x82\xAC");
  }
}

TEST(ServerNameCodec, ANameShownWithAQuestionMarkIsNeverSentBack) {
  ServerNameCodec codec;
  codec.setServerUtf8(true);
  DirEntryList entries;
  entries.push_back(DirEntry{host::kAttrNormal, 0, true, 0, 0, "\xD0\x96urnal", "", TimeDetail::kNone, "", ""});
  entries.push_back(DirEntry{host::kAttrDirectory, 0, true, 0, 0, "caf\xC3\xA9", "", TimeDetail::kNone, "", ""});
  entries.push_back(DirEntry{host::kAttrNormal, 0, true, 0, 0, "a?b", "", TimeDetail::kNone, "", ""});
  codec.toHost(entries.begin(), entries.end());
  std::string shown;
  ASSERT_FALSE(name_encoding::utf8ToHost("\xD0\x96urnal", shown));
  EXPECT_EQ(entries.front().mName, shown);

  std::string sent = "untouched";
  EXPECT_FALSE(codec.toServer("RETR", shown, sent));
  EXPECT_FALSE(codec.toServer("RNFR", "/pub/" + shown, sent));
  EXPECT_FALSE(codec.toServer("SITE", "CHMOD 600 /pub/" + shown, sent));
  EXPECT_EQ(sent, "untouched");
  // A "?" the server itself sent is a name like any other.
  EXPECT_TRUE(codec.toServer("DELE", "/pub/a?b", sent));
  EXPECT_EQ(sent, "/pub/a?b");
  std::string cafe;
  ASSERT_TRUE(name_encoding::utf8ToHost("caf\xC3\xA9", cafe));
  EXPECT_TRUE(codec.toServer("CWD", "/" + cafe + "/sub", sent));
  EXPECT_EQ(sent, "/caf\xC3\xA9/sub");

  // The base path the server names is joined to host paths: it is turned
  // into the host's form once, so it goes back exactly.
  const std::string base = codec.pathToHost("/home/caf\xC3\xA9/\xD0\x96x");
  if (GetACP() == 1252) {
    EXPECT_EQ(base, "/home/caf\xE9/?x");
  }
  EXPECT_TRUE(codec.toServer("CWD", codec.pathToHost("/home/caf\xC3\xA9"), sent));
  EXPECT_EQ(sent, "/home/caf\xC3\xA9");
  EXPECT_FALSE(codec.toServer("CWD", base + "/sub", sent));

  // A server without UTF8 gets the host's bytes as they are.
  ServerNameCodec legacy;
  legacy.setServerUtf8(false);
  EXPECT_TRUE(legacy.toServer("RETR", "caf\xE9", sent));
  EXPECT_EQ(sent, "caf\xE9");
}

}  // namespace
