// A bare TCP (optionally TLS) client on 127.0.0.1 for checking what a
// fixture server sends, byte for byte.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace kestrel::test {

class LoopbackClient {
 public:
  // Connects to 127.0.0.1:port; throws std::runtime_error on failure.
  explicit LoopbackClient(uint16_t port);
  ~LoopbackClient();
  LoopbackClient(const LoopbackClient&) = delete;
  LoopbackClient& operator=(const LoopbackClient&) = delete;

  void send(const std::string& bytes);
  // Reads one line including its "\n"; empty when the peer closed or nothing
  // came within `timeout`.
  std::string readLine(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
  // Reads one FTP reply (all lines of a multi-line one) and returns it whole;
  // empty on end of stream or time-out.
  std::string readReply(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
  // Reads until the peer closes (or `timeout`), returning what came.
  std::string readAll(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
  // Number of separate reads the last readLine/readReply needed.
  int readsForLastLine() const { return mReads; }
  // Client TLS handshake (no certificate check: the fixtures' certificate is
  // self-signed). Returns false when it fails.
  bool startTls();
  // SHA-1 fingerprint of the peer certificate as "AB:CD:..." after startTls.
  std::string peerFingerprint() const;

 private:
  int readSome(char* buffer, int size, std::chrono::milliseconds timeout);

  int mFd = -1;
  SSL_CTX* mCtx = nullptr;
  SSL* mSsl = nullptr;
  std::string mBuffer;
  int mReads = 0;
};

// Port from a "227 ... (h1,h2,h3,h4,p1,p2)" reply; 0 when none is found.
uint16_t pasvPort(const std::string& reply);

}  // namespace kestrel::test
