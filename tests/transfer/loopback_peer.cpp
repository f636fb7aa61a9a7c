#include "loopback_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace kestrel::test {
namespace {

int listenLoopback(uint16_t& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket");
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0) {
    ::close(fd);
    throw std::runtime_error("bind/listen");
  }
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  // Binding to port 0 lets the kernel pick a free port; getsockname then tells which one.
  port = ntohs(address.sin_port);
  return fd;
}

// Waits for `events` on fd in slices, so a stop request is noticed.
bool waitFor(int fd, short events, const std::atomic<bool>& stop) {
  while (!stop.load()) {
    pollfd entry = {fd, events, 0};
    const int ready = ::poll(&entry, 1, 50);
    // An error or hang-up also counts as ready; the caller's next accept, send or recv then
    // reports it.
    if (ready > 0) return true;
    if (ready < 0) return false;
  }
  return false;
}

}  // namespace

LoopbackPeer::LoopbackPeer(Action action, std::string bytes, size_t closeAfter)
    : mAction(action), mBytes(std::move(bytes)), mCloseAfter(closeAfter) {
  // Listening starts before the thread does, so port() is valid and a client can connect as soon
  // as the constructor returns.
  mListener = listenLoopback(mPort);
  mThread = std::thread([this] { run(); });
}

LoopbackPeer::~LoopbackPeer() {
  mStop = true;
  // Join before closing the listener, because run() may still be polling it.
  if (mThread.joinable()) mThread.join();
  if (mListener >= 0) ::close(mListener);
}

bool LoopbackPeer::waitDone(int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!mDone.load()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// mReceived has no lock: it is readable only after the thread's last write, which mDone marks.
std::string LoopbackPeer::received() const { return mDone.load() ? mReceived : std::string(); }

void LoopbackPeer::run() {
  int fd = -1;
  if (waitFor(mListener, POLLIN, mStop)) fd = ::accept(mListener, nullptr, nullptr);
  if (fd >= 0) {
    switch (mAction) {
      case Action::kSendThenClose:
      case Action::kSendThenReset: {
        size_t sent = 0;
        while (sent < mBytes.size() && waitFor(fd, POLLOUT, mStop)) {
          const ssize_t n = ::send(fd, mBytes.data() + sent, mBytes.size() - sent, MSG_NOSIGNAL);
          if (n <= 0) break;  // the client went away (a cancel)
          sent += static_cast<size_t>(n);
        }
        if (mAction == Action::kSendThenReset) {
          // Linger on with a zero timeout makes the close below send RST instead of a normal end
          // of stream.
          linger reset = {1, 0};
          ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        }
        break;
      }
      case Action::kReceiveAll:
      case Action::kReceiveThenClose: {
        char buffer[65536];
        while (waitFor(fd, POLLIN, mStop)) {
          size_t want = sizeof buffer;
          if (mAction == Action::kReceiveThenClose) {
            if (mReceived.size() >= mCloseAfter) break;
            // Never reads past the limit: with closeAfter 100000, a full first read of 65536
            // leaves at most 34464 for the next.
            want = std::min(want, mCloseAfter - mReceived.size());
          }
          const ssize_t n = ::recv(fd, buffer, want, 0);
          if (n == 0) mSawEnd = true;
          if (n <= 0) break;
          mReceived.append(buffer, static_cast<size_t>(n));
          mReceivedCount = mReceived.size();
        }
        break;
      }
      case Action::kHold:
        while (!mStop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        break;
    }
    ::close(fd);
  }
  mDone = true;
}

uint16_t closedPort() {
  uint16_t port = 0;
  const int fd = listenLoopback(port);
  ::close(fd);
  return port;
}

}  // namespace kestrel::test
