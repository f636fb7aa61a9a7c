/*
 * Maps each call almost directly onto its POSIX counterpart, which sets errno itself, so no error
 * translation is needed.
 */
#include "platform/socket_io.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace socket_io {

int pollOne(ACE_HANDLE handle, short events, int waitMs) {
  // The caller learns only that something happened, since revents is not passed on.
  pollfd pfd{handle, events, 0};
  return ::poll(&pfd, 1, waitMs);
}

void makeNonBlocking(ACE_HANDLE handle) {
  int flags = ::fcntl(handle, F_GETFL, 0);
  // The other status flags are read first and written back, because F_SETFL replaces the whole
  // set.
  if (flags != -1 && !(flags & O_NONBLOCK)) ::fcntl(handle, F_SETFL, flags | O_NONBLOCK);
}

ssize_t sendSome(ACE_HANDLE handle, const char* data, size_t size) { return ::send(handle, data, size, MSG_NOSIGNAL); }

ssize_t receiveSome(ACE_HANDLE handle, char* data, size_t size) { return ::recv(handle, data, size, 0); }

int bytesQueued(ACE_HANDLE handle) {
  int available = 0;
  return ::ioctl(handle, FIONREAD, &available) == 0 ? available : -1;
}

void shutdownBoth(ACE_HANDLE handle) { ::shutdown(handle, SHUT_RDWR); }

int tlsDescriptor(ACE_HANDLE handle) { return handle; }

bool isIpLiteral(const std::string& host) {
  // Sixteen bytes hold an IPv6 address, the larger of the two forms. "::1" passes, but "[::1]"
  // does not.
  unsigned char buffer[16];
  return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

}  // namespace socket_io
