/*
 * Names, writes, reads and judges the pair of files that lets an interrupted download continue.
 * format() and parse() are two halves of one strict text form: a fixed first line, then one "key
 * value" line per entry of kKeys, in that order. find() ties it together: it claims the part file,
 * reads the record beside it, and reports the bytes as usable only if record, target and length
 * agree.
 */
#include "transfer/kept_download.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/local_file.h"
#include "platform/private_file.h"

namespace kept_download {
namespace {

const char* const kFirstLine = "kestrel kept download 1";
// The order is part of the file form: values[] in format() and the indexes in parse() follow it,
// so a key moved or added here must be moved or added there too.
const char* const kKeys[] = {"target", "host", "port", "user", "remote", "size", "time"};
// Far more than any record takes: a larger file is no record of ours.
constexpr size_t kMostBytes = 16384;

bool writable(const std::string& value) {
  // The explicit length 3 keeps the zero byte in the search set; without it the string would end
  // before that byte.
  return value.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

// Accepts only the spelling std::to_string() produces: digits, no sign, no leading zero, at most
// the 20 digits of the largest 64-bit value. `number` is set only on success.
bool readNumber(const std::string& text, uint64_t most, uint64_t& number) {
  if (text.empty() || text.size() > 20 || (text.size() > 1 && text[0] == '0')) return false;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, so the value cannot wrap. With `most` 65535 and the text "65536",
    // value is 6553 at the last digit and (65535 - 6) / 10 is 6552, so it is refused; "65535"
    // gives 6553 and passes.
    if (value > (most - digit) / 10) return false;
    value = value * 10 + digit;
  }
  number = value;
  return true;
}

}  // namespace

std::string partPathFor(const std::string& target) { return target + ".kestrel.part"; }

std::string recordPathFor(const std::string& partPath) { return partPath + ".info"; }

std::string format(const Record& record) {
  const std::string values[] = {record.target, record.host, std::to_string(record.port), record.user,
                                record.remote, std::to_string(record.size), std::to_string(record.time)};
  std::string text = std::string(kFirstLine) + "\n";
  for (size_t i = 0; i < sizeof kKeys / sizeof kKeys[0]; ++i) {
    if (!writable(values[i])) return std::string();
    text += std::string(kKeys[i]) + " " + values[i] + "\n";
  }
  return text;
}

bool parse(const std::string& text, Record& record) {
  // Requiring the final line end rejects a record cut off in its last line, and leaves no
  // unfinished tail for the loop below to drop silently.
  if (text.size() > kMostBytes || text.empty() || text.back() != '\n') return false;
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  const size_t keys = sizeof kKeys / sizeof kKeys[0];
  if (lines.size() != keys + 1 || lines[0] != kFirstLine) return false;
  std::string values[keys];
  for (size_t i = 0; i < keys; ++i) {
    const std::string prefix = std::string(kKeys[i]) + " ";
    const std::string& line = lines[i + 1];
    if (line.compare(0, prefix.size(), prefix) != 0 || !writable(line)) return false;
    values[i] = line.substr(prefix.size());
  }
  // Filled separately and copied at the end, so the caller's record is unchanged whenever parse()
  // returns false.
  Record read;
  uint64_t port = 0;
  if (!readNumber(values[2], 65535, port) || port == 0) return false;
  if (!readNumber(values[5], UINT64_MAX, read.size) || !readNumber(values[6], UINT64_MAX, read.time)) return false;
  // A record without the server's size and time proves nothing.
  if (read.size == 0 || read.time == 0 || values[0].empty() || values[1].empty() || values[4].empty()) return false;
  read.target = values[0];
  read.host = values[1];
  read.port = static_cast<uint16_t>(port);
  read.user = values[3];
  read.remote = values[4];
  record = read;
  return true;
}

bool write(const std::string& partPath, const Record& record, std::string* error) {
  const std::string text = format(record);
  if (text.empty()) {
    *error = "a name holds a line end";
    return false;
  }
  return private_file::replace(recordPathFor(partPath), text, error);
}

void remove(const std::string& partPath) {
  // Bytes go first: if only this step happens, find() sees no part file and clears the leftover
  // record.
  local_file::remove(partPath);
  local_file::remove(recordPathFor(partPath));
}

Found find(const std::string& target) {
  Found found;
  found.partPath = partPathFor(target);
  switch (part_file::claim(found.partPath, found.lock)) {
    case part_file::Claim::kAbsent:
      // A record whose bytes are gone describes nothing.
      local_file::remove(recordPathFor(found.partPath));
      return found;
    case part_file::Claim::kBusy:
    case part_file::Claim::kOther:
      found.state = Found::State::kBusy;
      return found;
    case part_file::Claim::kTaken:
      break;
  }
  // Set before the checks, so each failing one only has to give its reason. Their order matters:
  // parse() fills the record that the target check reads, and regularFileSize() fills the length
  // compared last.
  found.state = Found::State::kUnusable;
  const private_file::Contents kept = private_file::read(recordPathFor(found.partPath));
  if (kept.state == private_file::Contents::State::Absent) {
    found.why = "it has no record of what it is";
  } else if (kept.state != private_file::Contents::State::Trusted) {
    found.why = "its record is not usable (" + kept.why + ")";
  } else if (!parse(kept.content, found.record)) {
    found.why = "its record cannot be read";
  } else if (found.record.target != target) {
    found.why = "its record names another target";
  } else if (!local_file::regularFileSize(found.partPath, found.length) || found.length == 0) {
    found.why = "it holds no bytes";
  } else if (found.length > found.record.size) {
    // Equal lengths pass: with a recorded size of 5000, a part of 5000 bytes is usable and one of
    // 5001 is not.
    found.why = "it holds more bytes than the file it records";
  } else {
    found.state = Found::State::kUsable;
  }
  return found;
}

}  // namespace kept_download
