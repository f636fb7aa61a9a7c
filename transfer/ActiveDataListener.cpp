#include "transfer/ActiveDataListener.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

#include "ace/Reactor.h"
#include "ace/SOCK_Stream.h"
#include "log/CLog.h"

namespace {

std::string hostOf(const ACE_INET_Addr& address) {
  char host[INET6_ADDRSTRLEN + 1] = {0};
  address.get_host_addr(host, sizeof host);
  return host;
}

// Where the next search of a port range starts: a port just given up may
// still have connections in TIME_WAIT, and a server that connects from a
// fixed port (20) could not reuse the same pair of ports at once.
std::atomic<unsigned> gNextInRange{0};

}  // namespace

ActiveDataListener::ActiveDataListener(ACE_Reactor* reactor, const ACE_INET_Addr& server, Accepted accepted,
                                       TimedOut timedOut)
    : ACE_Event_Handler(reactor), mServer(server), mAccepted(std::move(accepted)), mTimedOut(std::move(timedOut)) {}

ActiveDataListener::~ActiveDataListener() { close(); }

bool ActiveDataListener::bindPort(const ACE_INET_Addr& local, uint16_t port) {
  ACE_INET_Addr address(local);
  address.set_port_number(port);
  // Reusing the address lets a port whose last connection is in TIME_WAIT
  // listen again; a port another socket listens on stays refused.
  return mAcceptor.open(address, port != 0 ? 1 : 0, local.get_type(), 4) == 0;
}

bool ActiveDataListener::open(const ACE_INET_Addr& local, uint16_t firstPort, uint16_t lastPort,
                              const ACE_Time_Value& limit, std::string& error) {
  close();
  bool bound = false;
  if (firstPort == 0) {
    bound = bindPort(local, 0);
    if (!bound) error = "cannot listen on " + hostOf(local) + ": " + std::strerror(errno);
  } else {
    const unsigned span = lastPort >= firstPort ? static_cast<unsigned>(lastPort - firstPort) + 1 : 1;
    const unsigned start = gNextInRange.fetch_add(1) % span;
    for (unsigned i = 0; i < span && !bound; ++i)
      bound = bindPort(local, static_cast<uint16_t>(firstPort + (start + i) % span));
    if (!bound)
      error = "no port of " + std::to_string(firstPort) + "-" + std::to_string(lastPort) + " is free on " +
              hostOf(local);
  }
  if (!bound) return false;
  ACE_INET_Addr listening;
  mAcceptor.get_local_addr(listening);
  mPort = listening.get_port_number();
  mAcceptor.enable(ACE_NONBLOCK);
  if (reactor()->register_handler(this, ACE_Event_Handler::ACCEPT_MASK) == -1) {
    error = std::string("cannot wait for the data connection: ") + std::strerror(errno);
    mAcceptor.close();
    return false;
  }
  mRegistered = true;
  mTimer = reactor()->schedule_timer(this, nullptr, limit);
  return true;
}

void ActiveDataListener::close() {
  if (mTimer != -1) {
    reactor()->cancel_timer(mTimer);
    mTimer = -1;
  }
  if (mRegistered) {
    reactor()->remove_handler(this, ACE_Event_Handler::ACCEPT_MASK | ACE_Event_Handler::DONT_CALL);
    mRegistered = false;
  }
  if (mAcceptor.get_handle() != ACE_INVALID_HANDLE) mAcceptor.close();
}

bool ActiveDataListener::fromServer(ACE_HANDLE handle) const {
  ACE_SOCK_Stream stream(handle);
  ACE_INET_Addr peer;
  if (stream.get_remote_addr(peer) == -1) return false;
  if (peer.is_ip_equal(mServer)) return true;
  // Someone else reached the port first (a scan, another user of this
  // machine): whatever it would send must not become the file.
  getLog() << "ActiveDataListener: a data connection from " << hostOf(peer) << " is not from the server ("
           << hostOf(mServer) << "); closed unread" << endLog;
  return false;
}

int ActiveDataListener::handle_input(ACE_HANDLE) {
  while (mRegistered) {
    ACE_SOCK_Stream stream;
    ACE_Time_Value noWait(ACE_Time_Value::zero);
    if (mAcceptor.accept(stream, nullptr, &noWait) == -1) return 0;
    if (!fromServer(stream.get_handle())) {
      stream.close();
      continue;
    }
    close();
    if (mAccepted) mAccepted(stream.get_handle());
    return 0;
  }
  return 0;
}

int ActiveDataListener::handle_timeout(const ACE_Time_Value&, const void*) {
  mTimer = -1;
  close();
  if (mTimedOut) mTimedOut();
  return 0;
}

int ActiveDataListener::handle_close(ACE_HANDLE, ACE_Reactor_Mask) { return 0; }
