// The address in a "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)" reply.
#pragma once

#include <cstdint>
#include <string>

struct PasvAddress {
  std::string host;  // dotted IPv4 as the server named it
  uint16_t port = 0;
};

// Reads the six numbers of a 227 reply text (the part after the code). The
// numbers are taken from the first "(" on, or from the first digit when the
// server leaves the parentheses out. False when there are not six
// comma-separated numbers of 0 to 255.
bool parsePasvReply(const std::string& text, PasvAddress& address);

// Reads the port of a "229 Entering Extended Passive Mode (|||port|)" reply
// text (RFC 2428): the delimiter is the character after "(", repeated four
// times around the empty protocol and address fields. False unless the port
// is a number from 1 to 65535 between the third and fourth delimiter; the
// address is always the control connection's peer.
bool parseEpsvReply(const std::string& text, uint16_t& port);
