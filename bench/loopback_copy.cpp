// kestrel_loopback_copy: the ceiling of any transfer on this machine, one TCP
// stream over 127.0.0.1 from a writer to a reader that throws the bytes away.
//
//   kestrel_loopback_copy [MIB]   (default 4096)
//
// Prints "<MiB/s> MiB/s". The reader is a forked child; both ends use 256 KiB
// blocks, which is what the fastest clients do.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  const long long mib = argc > 1 ? std::atoll(argv[1]) : 4096;
  const size_t kBlock = 256 * 1024;
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener, 1) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    std::perror("kestrel_loopback_copy: listen");
    return 1;
  }
  pid_t child = fork();
  if (child == 0) {
    int s = accept(listener, nullptr, nullptr);
    std::vector<char> buf(kBlock);
    while (read(s, buf.data(), buf.size()) > 0) {
    }
    _exit(0);
  }
  close(listener);
  int s = socket(AF_INET, SOCK_STREAM, 0);
  if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    std::perror("kestrel_loopback_copy: connect");
    return 1;
  }
  std::vector<char> buf(kBlock, 'x');
  const long long total = mib * 1024 * 1024;
  const auto t0 = std::chrono::steady_clock::now();
  for (long long sent = 0; sent < total;) {
    ssize_t n = write(s, buf.data(), buf.size());
    if (n <= 0) {
      std::perror("kestrel_loopback_copy: write");
      return 1;
    }
    sent += n;
  }
  shutdown(s, SHUT_WR);
  int status = 0;
  waitpid(child, &status, 0);  // the reader has taken every byte
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("%.0f MiB/s\n", mib / seconds);
  return 0;
}
