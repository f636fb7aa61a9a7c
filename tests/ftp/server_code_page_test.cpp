// Names of a server that writes a legacy code page, on their way to the host
// (UTF-8 on this system) and back: the same bytes come back for every name
// that was shown exactly, and a name that was not, or that the page cannot
// hold, is never sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ftp/ServerNameCodec.h"
#include "log/CTCLog.h"

namespace {

std::vector<std::string>& lines() {
  static std::vector<std::string> seen;
  return seen;
}

void KESTREL_HOST_CALL captureLog(int, int msgType, char* text) {
  lines().push_back(std::to_string(msgType) + " " + text);
}

// How many lines the host was sent that hold `text`.
size_t linesWith(const std::string& text) {
  size_t count = 0;
  for (const std::string& line : lines()) count += line.find(text) != std::string::npos ? 1 : 0;
  return count;
}

struct PageName {
  const char* page;
  const char* server;  // the bytes on the server's disk
  const char* host;    // UTF-8
};

const PageName kNames[] = {
    {"CP1251", "\xCF\xF0\xE8\xE2\xE5\xF2.txt", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82.txt"},
    {"CP1251", "\xB8\xEB\xEA\xE0 \x88", "\xD1\x91\xD0\xBB\xD0\xBA\xD0\xB0 \xE2\x82\xAC"},
    {"ISO-8859-1", "caf\xE9 \xE4\xF6\xFC\xDF", "caf\xC3\xA9 \xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F"},
    {"ISO-8859-5", "\xBF\xE0\xD8\xD2\xD5\xE2", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
    {"CP437", "\x82t\x82 \x9B", "\xC3\xA9t\xC3\xA9 \xC2\xA2"},
    {"CP932", "\x93\xFA\x96\x7B\x8C\xEA.txt", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt"},
    {"CP1251", "plain-ascii_1.txt", "plain-ascii_1.txt"},
};

DirEntry entryNamed(const std::string& name, const std::string& target = std::string()) {
  return DirEntry{host::kAttrNormal, 0, true, 0, 0, name, target, TimeDetail::kNone, "", ""};
}

class ServerCodePage : public ::testing::Test {
 protected:
  void SetUp() override {
    lines().clear();
    CTCLog::setHostCallback(captureLog, 7);
  }
  void TearDown() override { CTCLog::setHostCallback(nullptr, 0); }
};

TEST_F(ServerCodePage, AListingPwdAndEveryCommandArgumentGoThroughThePage) {
  for (const PageName& c : kNames) {
    SCOPED_TRACE(std::string(c.page) + " " + c.host);
    ServerNameCodec codec;
    codec.setEncoding(c.page);
    // The page decides, whatever FEAT says.
    codec.setServerUtf8(true);
    EXPECT_FALSE(codec.speaksUtf8());
    ASSERT_NE(codec.codePage(), nullptr);
    DirEntryList entries{entryNamed(c.server, std::string("../") + c.server)};
    codec.toHost(entries.begin(), entries.end());
    EXPECT_EQ(entries.front().mName, c.host);
    EXPECT_EQ(entries.front().mLinkTarget, std::string("../") + c.host);
    EXPECT_EQ(codec.pathToHost(std::string("/srv/") + c.server + "/in"), std::string("/srv/") + c.host + "/in");
    std::string sent;
    ASSERT_TRUE(codec.toServer("RNTO", std::string("/srv/") + c.host + "/" + c.host, sent));
    EXPECT_EQ(sent, std::string("/srv/") + c.server + "/" + c.server);
    ASSERT_TRUE(codec.toServer("SITE", std::string("CHMOD 644 ") + c.host, sent));
    EXPECT_EQ(sent, std::string("CHMOD 644 ") + c.server);
  }
}

TEST_F(ServerCodePage, ANameShownWithAQuestionMarkOrOutsideThePageIsNeverSent) {
  ServerNameCodec codec;
  codec.setEncoding("CP1251");
  DirEntryList entries{entryNamed("a\x98z"), entryNamed("ok")};
  codec.toHost(entries.begin(), entries.end());
  codec.toHost(entries.begin(), entries.end());
  EXPECT_EQ(entries.front().mName, "a?z");
  // Listed twice, said once.
  EXPECT_EQ(linesWith("no characters of CP1251"), 1u);
  std::string sent = "untouched";
  EXPECT_FALSE(codec.toServer("DELE", "a?z", sent));
  EXPECT_FALSE(codec.toServer("CWD", "/pub/a?z/sub", sent));
  EXPECT_EQ(linesWith("DELE not sent: \"a?z\""), 2u);
  EXPECT_EQ(linesWith("CWD not sent: \"a?z\""), 2u);
  // "a?z" typed by the user is a name of its own on another server, but here
  // it would reach the wrong file.
  EXPECT_TRUE(codec.toServer("DELE", "ok", sent));
  EXPECT_EQ(sent, "ok");
  EXPECT_FALSE(codec.toServer("STOR", "\xE6\x97\xA5.txt", sent));
  EXPECT_EQ(linesWith("that CP1251, the server's code page, cannot hold"), 2u);
}

TEST_F(ServerCodePage, TwoByteFormsOfOneCharacterAreNotSentAsTheOther) {
  // CP932 writes U+2252 both as 0x81E0 and as the NEC form 0x8790; only the
  // first comes back from UTF-8, so the second names no file from here.
  ServerNameCodec codec;
  codec.setEncoding("CP932");
  DirEntryList entries{entryNamed("nec\x87\x90"), entryNamed("jis\x81\xE0")};
  codec.toHost(entries.begin(), entries.end());
  EXPECT_EQ(entries.front().mName, "nec\xE2\x89\x92");
  std::string sent;
  EXPECT_FALSE(codec.toServer("RETR", entries.front().mName, sent));
  ASSERT_TRUE(codec.toServer("RETR", entries.back().mName, sent));
  EXPECT_EQ(sent, "jis\x81\xE0");
}

TEST_F(ServerCodePage, APageThatWritesASlashInsideACharacterNeverSplitsTheName) {
  // ISO-2022-JP writes U+4E11 as ESC $ B "1/" ESC ( B: sent, the server would
  // read a folder "\x1b$B1" and a file in it.
  ServerNameCodec codec;
  codec.setEncoding("ISO-2022-JP");
  ASSERT_NE(codec.codePage(), nullptr);
  std::string sent;
  ASSERT_TRUE(codec.toServer("RETR", "dir/\xE6\x97\xA5", sent));
  EXPECT_EQ(sent, "dir/\x1b$BF|\x1b(B");
  EXPECT_FALSE(codec.toServer("RETR", "dir/\xE4\xB8\x91", sent));
  EXPECT_EQ(linesWith("RETR not sent"), 2u);
}

TEST_F(ServerCodePage, AutoFollowsFeatAndUtf8IsChosenWithoutIt) {
  const std::string cafe = "caf\xC3\xA9";
  for (const char* encoding : {"auto", "UTF-8"}) {
    for (bool offered : {false, true}) {
      SCOPED_TRACE(std::string(encoding) + (offered ? " with UTF8 in FEAT" : " without"));
      ServerNameCodec codec;
      codec.setEncoding(encoding);
      codec.setServerUtf8(offered);
      EXPECT_EQ(codec.codePage(), nullptr);
      EXPECT_EQ(codec.speaksUtf8(), offered || std::string(encoding) == "UTF-8");
      std::string sent;
      ASSERT_TRUE(codec.toServer("RETR", cafe, sent));
      EXPECT_EQ(sent, cafe);
    }
  }
}

TEST_F(ServerCodePage, AnotherChoiceForgetsTheNamesThePreviousOneCouldNotShow) {
  ServerNameCodec codec;
  codec.setEncoding("CP1251");
  DirEntryList entries{entryNamed("x\x98")};
  codec.toHost(entries.begin(), entries.end());
  std::string sent;
  EXPECT_FALSE(codec.toServer("DELE", "x?", sent));
  codec.setEncoding("CP1251");
  EXPECT_FALSE(codec.toServer("DELE", "x?", sent));
  codec.setEncoding("ISO-8859-1");
  ASSERT_TRUE(codec.toServer("DELE", "x?", sent));
  EXPECT_EQ(sent, "x?");
}

}  // namespace
