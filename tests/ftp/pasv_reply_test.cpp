/*
 * Tables of texts and addresses check both directions of agreeing on a data connection: PASV and
 * EPSV replies are parsed into an address or a port, and the client's own listener is written out
 * as PORT and EPRT arguments. Parsers report a bad reply by returning false, the two argument
 * functions by returning an empty string. Each row stands alone, and the failing text or address
 * is printed with it.
 */
#include "ftp/pasv_reply.h"
#include "ftp/port_argument.h"

#include <gtest/gtest.h>

namespace {

TEST(PasvReply, ReadsTheSixNumbers) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    // The last two numbers are the high and low byte of the port: 19,137 gives 19 * 256 + 137 =
    // 5001.
    int port;
  } cases[] = {
      {"Entering Passive Mode (127,0,0,1,19,137).", true, "127.0.0.1", 5001},
      {"Entering Passive Mode (127,0,0,1,86,135)", true, "127.0.0.1", 22151},  // pure-ftpd: no dot
      {"(10,1,2,3,0,21)", true, "10.1.2.3", 21},
      {"Entering Passive Mode 192,168,0,9,4,1", true, "192.168.0.9", 1025},  // no parentheses
      {"Entering Passive Mode ( 127, 0, 0, 1, 4, 0 )", true, "127.0.0.1", 1024},
      {"Entering Passive Mode (127,0,0,1,300,0)", false, "", 0},
      {"Entering Passive Mode (127,0,0,1,19)", false, "", 0},
      {"Entering Passive Mode (127,0,0,1,19,)", false, "", 0},
      {"Entering Passive Mode (a,b,c,d,e,f)", false, "", 0},
      {"Entering Passive Mode", false, "", 0},
      {"", false, "", 0},
  };
  for (const auto& c : cases) {
    PasvAddress address;
    ASSERT_EQ(parsePasvReply(c.text, address), c.ok) << c.text;
    // A refused row has no address to compare; its host and port are only fillers.
    if (!c.ok) continue;
    EXPECT_EQ(address.host, c.host) << c.text;
    EXPECT_EQ(address.port, c.port) << c.text;
  }
}

}  // namespace

TEST(EpsvReply, ReadsThePortBetweenTheDelimiters) {
  struct Case {
    const char* text;
    bool ok;
    // The port has 16 bits, so 65536 would wrap to 0 if it were narrowed before the range check.
    // Port 0 is refused as well.
    uint16_t port;
  };
  // The delimiter may be another character, such as the exclamation mark, but not a digit: in
  // 111644611 it could not be told from the port.
  const Case cases[] = {
      {"Entering Extended Passive Mode (|||6446|)", true, 6446},
      {"Entering Extended Passive Mode (|||6446|).", true, 6446},
      {"EPSV ok (!!!65535!)", true, 65535},
      {"(|||1|)", true, 1},
      {"Entering Extended Passive Mode (|||0|)", false, 0},
      {"Entering Extended Passive Mode (|||65536|)", false, 0},
      {"Entering Extended Passive Mode (|||9999999|)", false, 0},
      {"Entering Extended Passive Mode (||6446|)", false, 0},
      {"Entering Extended Passive Mode (|1|127.0.0.1|6446|)", false, 0},
      {"Entering Extended Passive Mode (|||6446)", false, 0},
      {"Entering Extended Passive Mode (111644611)", false, 0},
      {"Entering Extended Passive Mode", false, 0},
      {"(", false, 0},
  };
  for (const Case& c : cases) {
    uint16_t port = 0;
    EXPECT_EQ(parseEpsvReply(c.text, port), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(port, c.port) << c.text;
    }
  }
}

namespace {

TEST(PortArgument, NamesTheListenerForPortAndEprt) {
  struct Case {
    const char* address;
    uint16_t port;
    // Port 50000 is written as 195,80, because 195 * 256 + 80 = 50000. This form has no room for
    // an IPv6 address, so it stays empty there.
    const char* portForm;
    // The first field is the address family, 1 for IPv4 and 2 for IPv6; the port is in plain
    // decimal.
    const char* eprtForm;
  } cases[] = {
      {"127.0.0.1", 50000, "127,0,0,1,195,80", "|1|127.0.0.1|50000|"},
      {"10.1.2.3", 21, "10,1,2,3,0,21", "|1|10.1.2.3|21|"},
      {"192.168.0.9", 65535, "192,168,0,9,255,255", "|1|192.168.0.9|65535|"},
      {"::1", 1024, "", "|2|::1|1024|"},
      {"fe80::1", 2121, "", "|2|fe80::1|2121|"},
      {"ftp.example.org", 21, "", ""},  // only an address can be announced
      {"127.0.0", 21, "", ""},
      {"", 21, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(portArgument(c.address, c.port), c.portForm) << c.address;
    EXPECT_EQ(eprtArgument(c.address, c.port), c.eprtForm) << c.address;
  }
}

}  // namespace
