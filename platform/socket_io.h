// The few raw socket calls the TLS stream makes beside ACE, in one form for
// every system. Failures set errno in ACE's error names (EWOULDBLOCK, ...),
// which on Windows are the socket library's codes.
#pragma once

#include <ace/os_include/sys/os_types.h>

#include <string>

#if defined(_WIN32)
#include <winsock2.h>  // POLLIN, POLLOUT
#else
#include <poll.h>
#endif

namespace socket_io {

// Waits up to waitMs (-1: no limit) for POLLIN or POLLOUT on one socket.
// >0 ready (also on a hang-up or error, so the next call reports it),
// 0 timed out, <0 failed with errno set.
int pollOne(ACE_HANDLE handle, short events, int waitMs);

// Switches the socket to non-blocking mode unless it is already.
void makeNonBlocking(ACE_HANDLE handle);

// One send or receive; never raises SIGPIPE. <0 with errno set.
ssize_t sendSome(ACE_HANDLE handle, const char* data, size_t size);
ssize_t receiveSome(ACE_HANDLE handle, char* data, size_t size);

// Bytes queued for reading, or -1 when the system does not say.
int bytesQueued(ACE_HANDLE handle);

// Stops both directions of the connection; the handle stays open.
void shutdownBoth(ACE_HANDLE handle);

// The handle in the form OpenSSL's SSL_set_fd takes.
int tlsDescriptor(ACE_HANDLE handle);

// True for an IPv4 or IPv6 address literal.
bool isIpLiteral(const std::string& host);

}  // namespace socket_io
