// What a download leaves for a later one to continue: the bytes so far in
// "TARGET.kestrel.part" beside the target, and beside that, in
// "TARGET.kestrel.part.info", a record of whose bytes they are. The names
// follow from the target alone, so the next download of it finds them,
// whichever process wrote them.
//
// The record is read as outside input: anything but exactly the lines
// format() writes is no record, and its bytes are never continued.
#pragma once

#include <cstdint>
#include <string>

#include "platform/part_file.h"

namespace kept_download {

struct Record {
  std::string target;  // the local path, as the host named it
  std::string host;
  uint16_t port = 0;
  std::string user;
  std::string remote;  // the server's absolute path of the file
  uint64_t size = 0;   // the server's size and "MDTM" time when the bytes began
  uint64_t time = 0;

  // The same file of the same server, as far as a record can tell.
  bool sameSource(const Record& other) const {
    return target == other.target && host == other.host && port == other.port && user == other.user &&
           remote == other.remote;
  }
};

std::string partPathFor(const std::string& target);
std::string recordPathFor(const std::string& partPath);

// Empty when a field holds a line end or a zero byte (no record can be
// written for it).
std::string format(const Record& record);
bool parse(const std::string& text, Record& record);

// Replaces the record in one step (a crash leaves the old one or the new).
bool write(const std::string& partPath, const Record& record, std::string* error);
// Removes the bytes and their record.
void remove(const std::string& partPath);

// What is at a target's part name.
struct Found {
  enum class State {
    kNone,      // nothing
    kBusy,      // a live download writes it, or it is no file of ours to touch
    kUnusable,  // nobody writes it, but it cannot be continued: see `why`
    kUsable,    // nobody writes it (`lock` now keeps it so), `record` says what it is
  };
  State state = State::kNone;
  std::string partPath;
  Record record;
  uint64_t length = 0;
  std::string why;
  part_file::Lock lock;
};
Found find(const std::string& target);

}  // namespace kept_download
