// Addresses typed for a connection made on the spot: literal text in, the
// connection or the exact reason out.
#include <gtest/gtest.h>

#include <string>

#include "connections/connection_address.h"

namespace {

// One row: the text as typed, then what each field of the parsed address must hold. The last
// member is checked against connectionNameOf, which builds the name from the parsed fields.
struct Good {
  const char* text;
  ConnectionType type;
  const char* user;
  // The brackets of an IPv6 address are gone here, and the case of a host name is kept as typed.
  const char* host;
  // Filled in even when the text names no port: 21 for ftp and 990 for ftps.
  uint16_t port;
  // Decoded and without a leading "/", the form remote paths have elsewhere in the plugin.
  const char* path;
  const char* name;
};

TEST(ConnectionAddress, GoodAddresses) {
  const Good cases[] = {
      {"ftp://u@h/", NONE, "u", "h", 21, "", "u@h"},
      {"ftp://u@h", NONE, "u", "h", 21, "", "u@h"},
      {"ftps://u@h/", SSL, "u", "h", 990, "", "u@h"},
      {"ftpes://tester@127.0.0.1:2121/", AUTH_TLS_SECURE, "tester", "127.0.0.1", 2121, "", "tester@127.0.0.1:2121"},
      {"FTPES://u@Host.example:21/a", AUTH_TLS_SECURE, "u", "Host.example", 21, "a", "u@Host.example"},
      {"ftps://u@h:21/", SSL, "u", "h", 21, "", "u@h:21"},
      {"ftp://u@[::1]:2121/pub/in", NONE, "u", "::1", 2121, "pub/in", "u@[::1]:2121"},
      {"ftp://u@[2001:db8::7]/", NONE, "u", "2001:db8::7", 21, "", "u@[2001:db8::7]"},
      {"ftp://h/f.txt", NONE, "anonymous", "h", 21, "f.txt", "anonymous@h"},
      // Escapes in the user and the path; the last "@" ends the user.
      {"ftp://me%40example.com@h/my%20dir/100%25.txt", NONE, "me@example.com", "h", 21, "my dir/100%.txt",
       "me@example.com@h"},
      {"ftp://me@example.com@h/", NONE, "me@example.com", "h", 21, "", "me@example.com@h"},
      {"ftp://dom%5Cuser@h/", NONE, "dom\\user", "h", 21, "", "dom_user@h"},
      // Empty parts of the path name nothing; blanks around the text are no part of it.
      {"  ftp://u@h//a///b/  ", NONE, "u", "h", 21, "a/b", "u@h"},
      {"ftp://u@h/a%2Fb", NONE, "u", "h", 21, "a/b", "u@h"},
      {"ftp://u@h:65535/", NONE, "u", "h", 65535, "", "u@h:65535"},
  };
  for (const Good& c : cases) {
    // Adds the row's text to a failure message, since the checks below are the same for each row.
    SCOPED_TRACE(c.text);
    ConnectionAddress address;
    // An empty string means success. A refused address ends the test here, because comparing the
    // fields of an address that was not parsed would only add noise.
    ASSERT_EQ(parseConnectionAddress(c.text, address), "");
    EXPECT_EQ(address.type, c.type);
    EXPECT_EQ(address.user, c.user);
    EXPECT_EQ(address.host, c.host);
    EXPECT_EQ(address.port, c.port);
    EXPECT_EQ(address.path, c.path);
    EXPECT_EQ(connectionNameOf(address), c.name);
  }
}

// Each reason is compared whole, so a message that quoted the typed password "s3cret" would fail
// its row. The colon alone is enough for the refusal: "u:" with nothing after it gets the same
// answer.
TEST(ConnectionAddress, BadAddressesSayWhyAndNeverRepeatThePassword) {
  const struct {
    const char* text;
    const char* problem;
  } cases[] = {
      {"", "an address begins with ftp://, ftps:// or ftpes://"},
      {"http://u@h/", "an address begins with ftp://, ftps:// or ftpes://"},
      {"/A/dir", "an address begins with ftp://, ftps:// or ftpes://"},
      {"ftp://u:s3cret@h/",
       "leave the password out of the address (user@host): you are asked for it, and an address is shown and kept "
       "in history"},
      {"ftp://u:@h/",
       "leave the password out of the address (user@host): you are asked for it, and an address is shown and kept "
       "in history"},
      {"ftp://@h/", "the user name before \"@\" is empty"},
      {"ftp://u@/", "the host is missing"},
      {"ftp:///f", "the host is missing"},
      {"ftp://u@h:/", "the port after \":\" is missing"},
      {"ftp://u@h:0/", "the port is no number from 1 to 65535"},
      {"ftp://u@h:65536/", "the port is no number from 1 to 65535"},
      {"ftp://u@h:21x/", "the port is no number from 1 to 65535"},
      {"ftp://u@h:0000021/", "the port is no number from 1 to 65535"},
      {"ftp://u@h h/", "the host may hold only letters, digits, \"-\", \".\" and \"_\" (an IPv6 address goes in brackets)"},
      {"ftp://u@::1/", "an IPv6 address goes in brackets (ftp://user@[::1]:2121/)"},
      {"ftp://u@h%0A/", "the host may hold only letters, digits, \"-\", \".\" and \"_\" (an IPv6 address goes in brackets)"},
      {"ftp://u@[::1/", "the IPv6 address has no closing \"]\""},
      {"ftp://u@[h]/", "the brackets hold no IPv6 address"},
      {"ftp://u@[::1%eth0]/", "the brackets hold no IPv6 address"},
      {"ftp://u@[::1]x/", "the IPv6 address is followed by something other than a port"},
      {"ftp://u@[::1]:/", "the port after \":\" is missing"},
      // What would reach the server as a command of its own.
      {"ftp://u%0D%0AQUIT@h/", "the user name holds a line break or another control character"},
      {"ftp://u@h/a%0Ab", "the path holds a line break or another control character"},
      {"ftp://u@h/a%00b", "the path holds a line break or another control character"},
      {"ftp://u@h/a\nDELE x", "the address holds a line break or another control character"},
      {"ftp://u@h/a\tb", "the address holds a line break or another control character"},
      {"ftp://u@h/a%2", "the path holds a \"%\" that is not followed by two hex digits"},
      {"ftp://u%zz@h/", "the user name holds a \"%\" that is not followed by two hex digits"},
      {"ftp://u@h/a?b", "the address holds \"?\" or \"#\"; in a name write them as %3F and %23"},
      {"ftp://u@h/a#b", "the address holds \"?\" or \"#\"; in a name write them as %3F and %23"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ConnectionAddress address;
    address.host = "untouched";
    EXPECT_EQ(parseConnectionAddress(c.text, address), c.problem);
    EXPECT_EQ(address.host, "untouched");
  }
}

TEST(ConnectionAddress, OnlyTheThreeSchemesLookLikeAnAddress) {
  for (const char* text : {"ftp://h", "FTPS://h", "ftpes://u@h/x"}) EXPECT_TRUE(looksLikeConnectionAddress(text)) << text;
  // "ftp:/h" lacks the second slash, and "ftp" and the empty text are shorter than a scheme, so
  // they also exercise the length handling.
  for (const char* text : {"/A/ftp://h", "ftp:/h", "sftp://h", "ftp", ""})
    EXPECT_FALSE(looksLikeConnectionAddress(text)) << text;
}

}  // namespace
