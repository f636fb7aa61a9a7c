// A remote name is checked once at the session's door and split there; its
// leaf gets the server's form only when asked, after the directory change.
#include "ftp/RemoteName.h"

#include <gtest/gtest.h>

#include <string>

#include "ftp/ServerNameCodec.h"

namespace {

TEST(RemoteName, TheDoorRefusesALineBreakOrZeroByteAnywhereInThePath) {
  const std::string refused[] = {"a\r\nDELE b", "dir\n/file", "file\r", std::string("a\0b", 3)};
  for (const std::string& path : refused) {
    RemoteName name;
    EXPECT_FALSE(RemoteName::check("RETR", path, name)) << path;
  }
}

TEST(RemoteName, SplitsTheDirectoryFromTheLeaf) {
  struct Case {
    const char* path;
    const char* directory;
    const char* leaf;
  } cases[] = {
      {"file", "", "file"},
      {"pub/file", "pub", "file"},
      {"pub/sub/file.txt", "pub/sub", "file.txt"},
      {"pub/", "pub", ""},
  };
  for (const Case& c : cases) {
    RemoteName name;
    ASSERT_TRUE(RemoteName::check("STOR", c.path, name)) << c.path;
    EXPECT_EQ(name.path(), c.path);
    EXPECT_EQ(name.directory(), c.directory) << c.path;
    EXPECT_EQ(name.leaf(), c.leaf) << c.path;
    EXPECT_EQ(name.command(), "STOR");
  }
}

TEST(RemoteName, NothingIsSendableBeforeTheServersFormIsMade) {
  RemoteName name;
  ASSERT_TRUE(RemoteName::check("RETR", "pub/K\xC3\xA4se", name));
  EXPECT_FALSE(name.sendable());
  ServerNameCodec codec;
  codec.setServerUtf8(true);
  EXPECT_TRUE(name.toServer(codec));
  EXPECT_TRUE(name.sendable());
  // The leaf alone goes out: the directory went with the "CWD" before.
  std::string sent;
  ASSERT_TRUE(codec.toServer("RETR", "K\xC3\xA4se", sent));
  EXPECT_EQ(name.serverLeaf(), sent);
}

}  // namespace
