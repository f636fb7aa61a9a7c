// Winsock: errors come from WSAGetLastError, not errno; they are copied to
// errno, where ACE's names for them (EWOULDBLOCK is WSAEWOULDBLOCK) match.
#include "platform/socket_io.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cerrno>
#include <climits>
#include <cstdint>

namespace socket_io {
namespace {

int failed() {
  errno = WSAGetLastError();
  return -1;
}

int chunk(size_t size) { return size > INT_MAX ? INT_MAX : static_cast<int>(size); }

}  // namespace

int pollOne(ACE_HANDLE handle, short events, int waitMs) {
  WSAPOLLFD pfd{reinterpret_cast<SOCKET>(handle), events, 0};
  int result = WSAPoll(&pfd, 1, waitMs);
  return result == SOCKET_ERROR ? failed() : result;
}

void makeNonBlocking(ACE_HANDLE handle) {
  u_long on = 1;
  ioctlsocket(reinterpret_cast<SOCKET>(handle), FIONBIO, &on);
}

ssize_t sendSome(ACE_HANDLE handle, const char* data, size_t size) {
  int result = ::send(reinterpret_cast<SOCKET>(handle), data, chunk(size), 0);
  return result == SOCKET_ERROR ? failed() : result;
}

ssize_t receiveSome(ACE_HANDLE handle, char* data, size_t size) {
  int result = ::recv(reinterpret_cast<SOCKET>(handle), data, chunk(size), 0);
  return result == SOCKET_ERROR ? failed() : result;
}

int bytesQueued(ACE_HANDLE handle) {
  u_long available = 0;
  if (ioctlsocket(reinterpret_cast<SOCKET>(handle), FIONREAD, &available) != 0) return -1;
  return available > INT_MAX ? INT_MAX : static_cast<int>(available);
}

void shutdownBoth(ACE_HANDLE handle) { ::shutdown(reinterpret_cast<SOCKET>(handle), SD_BOTH); }

// OpenSSL takes a SOCKET as an int on Windows too; socket values fit.
int tlsDescriptor(ACE_HANDLE handle) { return static_cast<int>(reinterpret_cast<intptr_t>(handle)); }

bool isIpLiteral(const std::string& host) {
  unsigned char buffer[16];
  return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

}  // namespace socket_io
