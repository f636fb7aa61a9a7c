// Whole writes and reads on a POSIX descriptor (a file or a pipe): write(2)
// and read(2) may move fewer bytes than asked, or be interrupted by a signal.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// Writes every byte; false (errno set where the system set it) when a write
// fails or moves nothing. A write to a pipe whose reader has gone raises
// SIGPIPE: a caller that may meet one holds a SigpipeGuard.
bool writeAll(int fd, const char* data, size_t size);
inline bool writeAll(int fd, const std::string& data) { return writeAll(fd, data.data(), data.size()); }

// Appends everything up to the end of the stream to `out`; false when a read
// fails or `out` grows past `limit` bytes.
bool readAll(int fd, std::string& out, size_t limit);

}  // namespace platform
