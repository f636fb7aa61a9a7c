/*
 * Tells whether a process listens on an address by joining two kernel views. The socket tables
 * under /proc/net give the inodes of sockets listening there, and the links in the process's fd
 * folder show whether it holds one of them. Nothing is cached, so each call reads the current
 * state.
 */
#include "tests/support/listening_socket.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace kestrel::test {
namespace {

// The address as /proc/net/tcp{,6} writes it: the bytes in memory order,
// each 32-bit word printed as a host-order hex number.
std::string procForm(const std::string& address, bool& ipv6) {
  unsigned char raw[16];
  ipv6 = address.find(':') != std::string::npos;
  if (inet_pton(ipv6 ? AF_INET6 : AF_INET, address.c_str(), raw) != 1) return std::string();
  std::string text;
  for (int word = 0; word < (ipv6 ? 4 : 1); ++word) {
    uint32_t value;
    std::memcpy(&value, raw + 4 * word, 4);
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08X", value);
    text += hex;
  }
  return text;
}

std::vector<std::string> listeningInodes(const std::string& address, uint16_t port) {
  bool ipv6 = false;
  const std::string form = procForm(address, ipv6);
  char local[48];
  // Port 8080 becomes 1F90. An address that did not parse leaves the form empty, and ":1F90"
  // matches no row.
  std::snprintf(local, sizeof local, "%s:%04X", form.c_str(), port);
  std::vector<std::string> inodes;
  std::ifstream tcp(ipv6 ? "/proc/net/tcp6" : "/proc/net/tcp");
  std::string line;
  std::getline(tcp, line);  // header
  while (std::getline(tcp, line)) {
    std::istringstream fields(line);
    std::string slot, localAddress, remoteAddress, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> localAddress >> remoteAddress >> state >> queues >> timer >> retransmits >> uid >> timeout >>
        inode;
    // 0A is the listen state; accepted connections share the local address and port but carry
    // another state.
    if (localAddress == local && state == "0A") inodes.push_back(inode);
  }
  return inodes;
}

}  // namespace

bool processListens(pid_t pid, const std::string& address, uint16_t port) {
  const std::vector<std::string> inodes = listeningInodes(address, port);
  if (inodes.empty()) return false;
  const std::string fdDir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = opendir(fdDir.c_str());
  if (!dir) return false;
  bool found = false;
  while (dirent* entry = readdir(dir)) {
    char target[128];
    const std::string link = fdDir + "/" + entry->d_name;
    // readlink writes no terminator, so one byte is kept for it.
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    for (const std::string& inode : inodes)
      if (std::string(target) == "socket:[" + inode + "]") found = true;
  }
  closedir(dir);
  return found;
}

}  // namespace kestrel::test
