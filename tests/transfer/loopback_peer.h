// The far end of one data connection, on 127.0.0.1, played by a thread: what
// a server does on its side of a passive data connection, without FTP.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace kestrel::test {

class LoopbackPeer {
 public:
  enum class Action {
    kSendThenClose,   // send `bytes`, then close (end of a download/listing)
    kSendThenReset,   // send `bytes`, then abort the connection (RST)
    kReceiveAll,      // read until the client closes (an upload)
    kReceiveThenClose,  // read `closeAfter` bytes, then close
    kHold,            // accept, then neither send nor close until destroyed
  };

  LoopbackPeer(Action action, std::string bytes = std::string(), size_t closeAfter = 0);
  // Stops the thread (closing the connection if still open).
  ~LoopbackPeer();

  uint16_t port() const { return mPort; }
  // Waits for the thread to finish its action; false after `seconds`.
  bool waitDone(int seconds = 10);
  // What the client sent (complete once waitDone() returned true).
  std::string received() const;
  size_t receivedCount() const { return mReceivedCount.load(); }
  // The client closed its end (the peer read end of stream).
  bool sawEnd() const { return mSawEnd.load(); }

 private:
  void run();

  Action mAction;
  std::string mBytes;
  size_t mCloseAfter;
  int mListener = -1;
  uint16_t mPort = 0;
  std::atomic<bool> mStop{false};
  std::atomic<bool> mDone{false};
  std::atomic<bool> mSawEnd{false};
  std::atomic<size_t> mReceivedCount{0};
  std::string mReceived;
  std::thread mThread;
};

// A port on 127.0.0.1 that nothing listens on.
uint16_t closedPort();

}  // namespace kestrel::test
