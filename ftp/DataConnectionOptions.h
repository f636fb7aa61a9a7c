// How a session opens its data connections: the server listens (passive),
// the client listens (active), or passive until the server shows it cannot
// serve that, then active for the rest of the session (automatic).
#pragma once

#include <cstdint>
#include <string>
#include <utility>

enum class DataConnectionMode { passive, active, automatic };

struct DataConnectionOptions {
  // Passive, any port, the control connection's local address.
  DataConnectionOptions() = default;
  // `firstPort` 0 lets the system choose the port; otherwise the listener
  // takes a free one of firstPort..lastPort. An empty `announcedAddress`
  // announces the control connection's local address.
  DataConnectionOptions(DataConnectionMode mode, uint16_t firstPort, uint16_t lastPort, std::string announcedAddress)
      : mode(mode), firstPort(firstPort), lastPort(lastPort), announcedAddress(std::move(announcedAddress)) {}

  DataConnectionMode mode = DataConnectionMode::passive;
  uint16_t firstPort = 0;
  uint16_t lastPort = 0;
  // An IPv4 or IPv6 address for PORT/EPRT (behind NAT); the listener then
  // listens on every local address of the control connection's family.
  std::string announcedAddress;

  bool hasPortRange() const { return firstPort != 0; }
};
