// The client's side of an active data connection: a listening socket on the
// control channel's reactor that waits for the server to connect.
//
// Only the control connection's peer may connect: a connection from any
// other address is closed unread, logged, and the wait goes on. The first
// connection from the server ends the listening (the socket is closed) and
// goes to `accepted`, which takes the connected handle; when none comes
// within the limit given to open(), the listening ends and `timedOut` runs.
// Either callback runs at most once, from inside a reactor call of the
// listener, and may call close() but must not delete the listener.
//
// Owned by the control channel; close() (also from the destructor) takes
// it out of the reactor, so no listener outlives the exchange it serves.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "ace/Event_Handler.h"
#include "ace/INET_Addr.h"
#include "ace/SOCK_Acceptor.h"
#include "ace/Time_Value.h"

class ActiveDataListener : public ACE_Event_Handler {
 public:
  using Accepted = std::function<void(ACE_HANDLE)>;
  using TimedOut = std::function<void()>;

  // `server`: the control connection's peer; its address alone (not its
  // port) is compared with each connection's.
  ActiveDataListener(ACE_Reactor* reactor, const ACE_INET_Addr& server, Accepted accepted, TimedOut timedOut);
  ~ActiveDataListener() override;

  ActiveDataListener(const ActiveDataListener&) = delete;
  ActiveDataListener& operator=(const ActiveDataListener&) = delete;

  // Listens on `local` (its port is ignored): on a port the system chooses
  // when `firstPort` is 0, else on a free one of firstPort..lastPort. False,
  // with `error` saying why, when it cannot (no port of the range is free).
  bool open(const ACE_INET_Addr& local, uint16_t firstPort, uint16_t lastPort, const ACE_Time_Value& limit,
            std::string& error);
  // The port it listens on, 0 before open().
  uint16_t port() const { return mPort; }
  bool listening() const { return mRegistered; }
  // Stops listening; safe to call more than once.
  void close();

  // ACE_Event_Handler.
  ACE_HANDLE get_handle() const override { return mAcceptor.get_handle(); }
  int handle_input(ACE_HANDLE handle) override;
  int handle_timeout(const ACE_Time_Value& now, const void* act) override;
  int handle_close(ACE_HANDLE handle, ACE_Reactor_Mask mask) override;

 private:
  bool bindPort(const ACE_INET_Addr& local, uint16_t port);
  // True when the connection on `handle` comes from the server.
  bool fromServer(ACE_HANDLE handle) const;

  ACE_INET_Addr mServer;
  Accepted mAccepted;
  TimedOut mTimedOut;
  ACE_SOCK_Acceptor mAcceptor;
  uint16_t mPort = 0;
  bool mRegistered = false;
  long mTimer = -1;
};
