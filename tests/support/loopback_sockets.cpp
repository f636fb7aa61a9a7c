/*
 * Answers questions about local connections by parsing the kernel's TCP tables, IPv4 first, and
 * handing each entry to a predicate until one matches. Every call reads the tables afresh and
 * gives a snapshot, so a test that waits for a state has to ask repeatedly.
 */
#include "tests/support/loopback_sockets.h"

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace kestrel::test {
namespace {

constexpr const char kEstablished[] = "01";
constexpr const char kCloseWait[] = "08";

struct TcpEntry {
  unsigned localPort = 0;
  unsigned remotePort = 0;
  std::string state;
  unsigned long receiveQueue = 0;
};

// The port is the hexadecimal part after the last colon: "0100007F:0015" gives 21.
unsigned portOf(const std::string& address) {
  const size_t colon = address.rfind(':');
  return colon == std::string::npos ? 0 : std::stoul(address.substr(colon + 1), nullptr, 16);
}

bool anyEntry(const std::function<bool(const TcpEntry&)>& matches) {
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, queues;
      TcpEntry entry;
      fields >> slot >> local >> remote >> entry.state >> queues;
      // The field holds the send and receive queues as "tx:rx" in hexadecimal; a line without it
      // is skipped.
      const size_t colon = queues.find(':');
      if (colon == std::string::npos) continue;
      entry.localPort = portOf(local);
      entry.remotePort = portOf(remote);
      entry.receiveQueue = std::stoul(queues.substr(colon + 1), nullptr, 16);
      if (matches(entry)) return true;
    }
  }
  return false;
}

}  // namespace

bool unreadBytesAt(uint16_t port) {
  return anyEntry([&](const TcpEntry& e) { return e.state == kEstablished && e.localPort == port && e.receiveQueue > 0; });
}

bool closedByServer(uint16_t port) {
  // Here the port is the remote one, because the entry wanted is the client's end.
  return anyEntry([&](const TcpEntry& e) { return e.state == kCloseWait && e.remotePort == port; });
}

}  // namespace kestrel::test
