/*
 * Wraps one blocking socket, with TLS on top once startTls has run. Reads go through readSome,
 * which waits with poll and then takes bytes from the TLS session or the bare socket. Line reads
 * keep whatever follows the newline in mBuffer, so replies that arrive together are handed out one
 * by one, and readAll empties that buffer before it reads on.
 */
#include "loopback_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <regex>
#include <stdexcept>

namespace kestrel::test {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

LoopbackClient::LoopbackClient(uint16_t port) {
  mFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (mFd < 0 || connect(mFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    // The destructor does not run when a constructor throws, so the descriptor is closed here.
    if (mFd >= 0) close(mFd);
    throw std::runtime_error("cannot connect to 127.0.0.1:" + std::to_string(port));
  }
}

LoopbackClient::~LoopbackClient() {
  // SSL_set_fd leaves the descriptor with its caller, so freeing the session does not close it and
  // the close below is still needed.
  if (mSsl) SSL_free(mSsl);
  if (mCtx) SSL_CTX_free(mCtx);
  close(mFd);
}

void LoopbackClient::send(const std::string& bytes) {
  if (mSsl) {
    SSL_write(mSsl, bytes.data(), static_cast<int>(bytes.size()));
    return;
  }
  ::send(mFd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

int LoopbackClient::readSome(char* buffer, int size, milliseconds timeout) {
  // Bytes OpenSSL has already decrypted are invisible to poll, so the wait is skipped while some
  // are pending; otherwise a read could time out with data at hand.
  if (!(mSsl && SSL_pending(mSsl) > 0)) {
    pollfd fd{mFd, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(timeout.count())) <= 0) return -1;
  }
  int n = mSsl ? SSL_read(mSsl, buffer, size) : static_cast<int>(recv(mFd, buffer, size, 0));
  if (n <= 0) ERR_clear_error();
  return n;
}

std::string LoopbackClient::readLine(milliseconds timeout) {
  // One deadline covers all reads for the line. A line already in mBuffer costs no read and leaves
  // mReads at 0.
  auto deadline = Clock::now() + timeout;
  mReads = 0;
  for (;;) {
    std::string::size_type end = mBuffer.find('\n');
    if (end != std::string::npos) {
      std::string line = mBuffer.substr(0, end + 1);
      mBuffer.erase(0, end + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return "";
    char buffer[4096];
    int n = readSome(buffer, sizeof buffer, left);
    if (n <= 0) return "";
    ++mReads;
    mBuffer.append(buffer, static_cast<size_t>(n));
  }
}

std::string LoopbackClient::readReply(milliseconds timeout) {
  std::string reply;
  int reads = 0;
  std::string first = readLine(timeout);
  reads += mReads;
  reply = first;
  // "220-first" opens a multi-line reply that ends at the first line starting with "220 ". The
  // timeout applies to each line, not to the whole reply.
  if (first.size() >= 4 && first[3] == '-') {
    std::string code = first.substr(0, 3);
    for (;;) {
      std::string line = readLine(timeout);
      reads += mReads;
      if (line.empty()) return "";
      reply += line;
      if (line.compare(0, 4, code + " ") == 0) break;
    }
  }
  mReads = reads;
  return reply;
}

std::string LoopbackClient::readAll(milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  std::string all = mBuffer;
  mBuffer.clear();
  for (;;) {
    auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return all;
    char buffer[16384];
    int n = readSome(buffer, sizeof buffer, left);
    if (n <= 0) return all;
    all.append(buffer, static_cast<size_t>(n));
  }
}

bool LoopbackClient::startTls() {
  mCtx = SSL_CTX_new(TLS_client_method());
  mSsl = SSL_new(mCtx);
  SSL_set_fd(mSsl, mFd);
  bool ok = SSL_connect(mSsl) == 1;
  if (!ok) ERR_clear_error();
  return ok;
}

std::string LoopbackClient::peerFingerprint() const {
  if (!mSsl) return "";
  X509* cert = SSL_get1_peer_certificate(mSsl);
  if (!cert) return "";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  X509_digest(cert, EVP_sha1(), digest, &length);
  X509_free(cert);
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    char pair[4];
    // Two digits, a colon and the terminator just fill the four bytes.
    snprintf(pair, sizeof pair, i ? ":%02X" : "%02X", digest[i]);
    text += pair;
  }
  return text;
}

uint16_t pasvPort(const std::string& reply) {
  std::smatch match;
  static const std::regex numbers(R"(\((\d+),(\d+),(\d+),(\d+),(\d+),(\d+)\))");
  if (!std::regex_search(reply, match, numbers)) return 0;
  // The port comes high byte first: "(127,0,0,1,195,80)" gives 195 * 256 + 80 = 50000.
  return static_cast<uint16_t>(std::stoi(match[5]) * 256 + std::stoi(match[6]));
}

}  // namespace kestrel::test
