/*
 * Turns machine-readable FTP listings (MLSD), whose lines carry "fact=value;" pairs, a space and
 * the name, into directory entries. Both parseLines and parseLine strip the line end and hand the
 * line to takeLine, which has readLine decode the facts and then decides whether to append, skip
 * or count the line. The small helpers work on offsets into the text, so a fact is compared or
 * converted without being copied. The counters belong to one listing: beginListing must run before
 * the first line, and endListing reports the lines that could not be read.
 */
#include "listing/MlsdList.h"

#include <cstdint>
#include <cstring>

#include "listing/listing_names.h"
#include "log/CLog.h"
#include "platform/file_time.h"

namespace {

// Fact names and the values of "type" are case-insensitive; the name of the
// fact is compared against a lower-case literal.
bool equalsLower(const std::string& text, size_t begin, size_t end, const char* lower) {
  const size_t length = std::strlen(lower);
  // Checked before any character is read, so a literal longer than the range cannot make the loop
  // run past it.
  if (end - begin != length) return false;
  for (size_t i = 0; i < length; ++i) {
    char c = text[begin + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

bool startsWithLower(const std::string& text, size_t begin, size_t end, const char* lower) {
  const size_t length = std::strlen(lower);
  return end - begin >= length && equalsLower(text, begin, begin + length, lower);
}

// A decimal number filling text[begin, end) exactly; false when it is empty,
// holds anything else or does not fit.
bool decimal(const std::string& text, size_t begin, size_t end, uint64_t& value) {
  if (begin == end) return false;
  value = 0;
  for (size_t i = begin; i < end; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    const unsigned digit = static_cast<unsigned>(text[i] - '0');
    // Tests before multiplying, as the product itself would wrap. At 1844674407370955161 a next
    // digit of 5 gives exactly UINT64_MAX and passes; a 6 lowers the bound to 1844674407370955160
    // and is refused.
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}

bool octal(const std::string& text, size_t begin, size_t end, uint32_t& value) {
  // Seven octal digits are 21 bits, so the value cannot overflow its 32 bits.
  if (begin == end || end - begin > 7) return false;
  value = 0;
  for (size_t i = begin; i < end; ++i) {
    if (text[i] < '0' || text[i] > '7') return false;
    value = value * 8 + static_cast<uint32_t>(text[i] - '0');
  }
  // Keeps the permission, set-id and sticky bits and drops a file type the server may send along:
  // 0100644 becomes 0644. readLine adds the link type by plain addition and relies on those higher
  // bits being clear.
  value &= 07777;
  return true;
}

// Does no checking of its own: the caller must have made sure that `count` decimal digits start at
// `at`.
int digits(const std::string& text, size_t at, int count) {
  int value = 0;
  for (int i = 0; i < count; ++i) value = value * 10 + (text[at + i] - '0');
  return value;
}

// "YYYYMMDDHHMMSS" with optional ".sss", always UTC.
bool modifyTime(const std::string& text, size_t begin, size_t end, uint64_t& fileTime) {
  if (end - begin < 14) return false;
  for (size_t i = begin; i < begin + 14; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  host::CalendarTime when;
  when.year = digits(text, begin, 4);
  when.month = digits(text, begin + 4, 2);
  when.day = digits(text, begin + 6, 2);
  when.hour = digits(text, begin + 8, 2);
  when.minute = digits(text, begin + 10, 2);
  when.second = digits(text, begin + 12, 2);
  if (end - begin > 14) {
    // Eighteen characters are the 14 digits, the point and at most three decimals.
    if (text[begin + 14] != '.' || end - begin > 18) return false;
    // The scale starts at hundreds, so a short fraction keeps its weight: ".25" adds 2 * 100 and 5
    // * 10, giving 250 ms.
    int millis = 0, scale = 100;
    for (size_t i = begin + 15; i < end; ++i, scale /= 10) {
      if (text[i] < '0' || text[i] > '9') return false;
      millis += (text[i] - '0') * scale;
    }
    when.millisecond = millis;
  }
  return host::calendarToFileTime(when, fileTime) == 0;
}

// Permission bits from "perm" when the server gives no Unix mode: what the
// logged-in user may do, shown in the owner's bits.
uint32_t modeFromPerm(const std::string& text, size_t begin, size_t end, bool directory) {
  // Letters add up and unknown ones are ignored. For a folder, "flcdmpe" gets 0500 from l and e
  // and 0200 from c and m, so 0700; an empty range gives 0.
  uint32_t mode = 0;
  for (size_t i = begin; i < end; ++i) {
    switch (text[i]) {
      case 'r': mode |= 0400; break;                       // a file may be read
      case 'e': case 'l': mode |= directory ? 0500 : 0; break;  // a folder may be entered or listed
      case 'w': case 'a': case 'c': case 'm': mode |= 0200; break;
      default: break;
    }
  }
  return mode;
}

}  // namespace

// Walks the facts from left to right, noting values and offsets, and fills `entry` only once the
// whole line has proved usable; for kMalformed and kSelf the caller's entry is left untouched.
// Facts may come in any order, so choices that depend on two of them, such as mode against perm,
// wait until after the loop. Unknown facts are skipped.
MlsdList::LineKind MlsdList::readLine(const std::string& text, size_t begin, size_t end, DirEntry& entry,
                                      std::optional<std::string>* unreadableSize) {
  enum class Type { kUnknown, kFile, kDir, kSelf, kLink } type = Type::kUnknown;
  size_t targetBegin = 0, targetEnd = 0;  // "OS.unix=slink:<target>"
  bool haveMode = false;
  size_t permBegin = 0, permEnd = 0;
  uint32_t mode = 0;
  uint64_t size = 0;
  bool sizeRead = true;
  size_t sizeBegin = 0, sizeEnd = 0;
  uint64_t time = host::kNoTime;
  // Names win over numbers where a server sends both.
  size_t owner[2] = {0, 0}, ownerName[2] = {0, 0}, group[2] = {0, 0}, groupName[2] = {0, 0};

  size_t p = begin;
  // A space ends the facts only where a fact would start; one inside a value does not.
  while (p < end && text[p] != ' ') {
    const size_t semicolon = text.find(';', p);
    // `text` may hold the whole listing, so a semicolon found at or past `end` belongs to a later
    // line.
    if (semicolon == std::string::npos || semicolon >= end) return LineKind::kMalformed;
    const size_t equals = text.find('=', p);
    if (equals == std::string::npos || equals >= semicolon) return LineKind::kMalformed;
    // Only the first '=' splits the fact, so "type=OS.unix=slink:/a" has the value
    // "OS.unix=slink:/a".
    const size_t value = equals + 1;
    if (equalsLower(text, p, equals, "type")) {
      if (equalsLower(text, value, semicolon, "file")) type = Type::kFile;
      else if (equalsLower(text, value, semicolon, "dir")) type = Type::kDir;
      else if (equalsLower(text, value, semicolon, "cdir") || equalsLower(text, value, semicolon, "pdir"))
        type = Type::kSelf;
      else if (startsWithLower(text, value, semicolon, "os.unix=slink") ||
               startsWithLower(text, value, semicolon, "os.unix=symlink")) {
        type = Type::kLink;
        if (startsWithLower(text, value, semicolon, "os.unix=slink:")) {
          targetBegin = value + std::strlen("os.unix=slink:");
          targetEnd = semicolon;
        }
      }
      else
        type = Type::kFile;  // devices and other kinds the host shows as files
    } else if (equalsLower(text, p, equals, "size") || equalsLower(text, p, equals, "sizd")) {
      sizeRead = decimal(text, value, semicolon, size);
      // decimal() leaves the digits read so far in `size` when it fails; they must not be shown as
      // a size.
      if (!sizeRead) size = 0;
      sizeBegin = value;
      sizeEnd = semicolon;
    } else if (equalsLower(text, p, equals, "modify")) {
      // The reset also drops a partly set value or the time of an earlier modify fact.
      if (!modifyTime(text, value, semicolon, time)) time = host::kNoTime;
    } else if (equalsLower(text, p, equals, "unix.mode")) {
      haveMode = octal(text, value, semicolon, mode);
    } else if (equalsLower(text, p, equals, "unix.owner") || equalsLower(text, p, equals, "unix.uid")) {
      owner[0] = value;
      owner[1] = semicolon;
    } else if (equalsLower(text, p, equals, "unix.ownername")) {
      ownerName[0] = value;
      ownerName[1] = semicolon;
    } else if (equalsLower(text, p, equals, "unix.group") || equalsLower(text, p, equals, "unix.gid")) {
      group[0] = value;
      group[1] = semicolon;
    } else if (equalsLower(text, p, equals, "unix.groupname")) {
      groupName[0] = value;
      groupName[1] = semicolon;
    } else if (equalsLower(text, p, equals, "perm")) {
      permBegin = value;
      permEnd = semicolon;
    }
    p = semicolon + 1;
  }
  // Reaching `end` means that no space, and so no name, followed the facts. A line without a type
  // is refused as well.
  if (p >= end || type == Type::kUnknown) return LineKind::kMalformed;
  if (type == Type::kSelf) return LineKind::kSelf;

  entry = DirEntry();
  entry.mAttributes = type == Type::kDir ? host::kAttrDirectory : host::kAttrNormal;
  // An unreadable unix.mode counts as absent, and whatever octal() left in `mode` is overwritten
  // here. With no perm fact either, the range is empty and the mode is 0.
  if (!haveMode) mode = modeFromPerm(text, permBegin, permEnd, type == Type::kDir);
  entry.mMode = type == Type::kLink ? mode + 0120000 : mode;
  entry.mSize = type == Type::kDir ? 0 : size;
  // The raw text is handed back for the log, since the entry itself only shows 0. A folder's size
  // is not used, so an unreadable one is not reported.
  if (!sizeRead && type != Type::kDir && unreadableSize) *unreadableSize = text.substr(sizeBegin, sizeEnd - sizeBegin);
  entry.mTime = time;
  if (time != host::kNoTime) entry.mTimeDetail = TimeDetail::kSecond;
  // A name fact that is missing or empty falls back to the plain owner or group fact. If that is
  // missing too, its offsets are both 0 and the field becomes empty.
  const size_t* ownerField = ownerName[1] > ownerName[0] ? ownerName : owner;
  const size_t* groupField = groupName[1] > groupName[0] ? groupName : group;
  entry.mOwner.assign(text, ownerField[0], ownerField[1] - ownerField[0]);
  entry.mGroup.assign(text, groupField[0], groupField[1] - groupField[0]);
  // `p` stands on the separating space. All that follows is the name, including further spaces,
  // semicolons and '=' signs.
  entry.mName.assign(text, p + 1, end - (p + 1));
  // A target cut at a CR names something else: the link is kept without it.
  if (targetEnd > targetBegin && std::memchr(text.data() + targetBegin, '\r', targetEnd - targetBegin) == nullptr)
    entry.mLinkTarget.assign(text, targetBegin, targetEnd - targetBegin);
  return LineKind::kEntry;
}

void MlsdList::beginListing() {
  getLog().debug("->MlsdList");
  mMalformed = 0;
  mRead = 0;
}

// Takes whole lines of text[from, to): a piece without a line feed at the end is parsed as a
// complete line, not held for the next call.
void MlsdList::parseLines(const std::string& text, size_t from, size_t to, DirEntryList& entries) {
  size_t i = from;
  while (i < to) {
    const char* base = text.data();
    const char* newline = static_cast<const char*>(std::memchr(base + i, '\n', to - i));
    const size_t lineEnd = newline == nullptr ? to : static_cast<size_t>(newline - base);
    // Only the line end's own CR goes: one inside the name is kept, so that
    // the name check can refuse it.
    const size_t end = lineEnd > i && text[lineEnd - 1] == '\r' ? lineEnd - 1 : lineEnd;
    takeLine(text, i, end, entries);
    i = newline == nullptr ? to : lineEnd + 1;
  }
}

void MlsdList::parseLine(const char* line, size_t length, DirEntryList& entries) {
  if (length > 0 && line[length - 1] == '\r') --length;
  // readLine works on offsets into a std::string, so a line given as a pointer is copied first.
  const std::string text(line, length);
  takeLine(text, 0, text.size(), entries);
}

void MlsdList::takeLine(const std::string& text, size_t begin, size_t end, DirEntryList& entries) {
  // An empty line counts neither as read nor as malformed.
  if (end <= begin) return;
  DirEntry entry;
  std::optional<std::string> unreadableSize;
  const LineKind kind = readLine(text, begin, end, entry, &unreadableSize);
  // Counts the folder's own lines and entries refused below too: they were understood, even though
  // they add nothing to `entries`.
  if (kind != LineKind::kMalformed) ++mRead;
  switch (kind) {
    case LineKind::kEntry:
      // The name is checked before the size is reported, so an entry that is left out gets one log
      // line, not two.
      if (const char* refusal = listing_names::refusalOf(entry.mName)) {
        getLog().log("MlsdList: left out the entry '" + listing_names::printable(entry.mName) + "': " + refusal);
      } else {
        // Told as the long listing tells it: the host shows a size of 0.
        if (unreadableSize)
          getLog().log("MlsdList: the size '" +
                       listing_names::printable(unreadableSize->data(), unreadableSize->size(), 30) + "' of '" +
                       listing_names::printable(entry.mName) + "' is not a number in range; shown as 0");
        entries.push_back(std::move(entry));
      }
      break;
    // The listed folder itself or its parent (cdir, pdir): understood, but not an item to show.
    case LineKind::kSelf:
      break;
    case LineKind::kMalformed:
      ++mMalformed;
      break;
  }
}

void MlsdList::endListing() {
  // One line with the total, so a listing full of unreadable lines does not fill the host's log.
  if (mMalformed != 0)
    getLog().log("MlsdList: " + std::to_string(mMalformed) + " line(s) of the listing were not understood");
  getLog().debug("->MlsdList.Done");
}

void MlsdList::parseData(const std::string& text, DirEntryList& entries) {
  beginListing();
  parseLines(text, 0, text.size(), entries);
  endListing();
}
