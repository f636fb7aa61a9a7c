// The facts of one file in an "MLST" reply: literal reply lines in, the
// facts and which of them the server gave out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ftp/file_facts.h"

namespace {

// A value can be filled in without coming from the server, so each row checks the value and its
// "given" flag separately. With only `perm=adfrw` the mode becomes 0600, yet `modeGiven` stays
// false.
TEST(FileFacts, TellWhatTheServerGaveFromWhatIsMadeUp) {
  const struct {
    const char* name;
    std::vector<std::string> lines;
    bool read;
    bool sizeGiven;
    uint64_t size;
    bool modeGiven;
    uint32_t mode;
  } cases[] = {
      {"size and mode", {"250-Listing f", " type=file;size=10000;UNIX.mode=0640; f", "250 End"}, true, true, 10000,
       true, 0640},
      {"upper-case facts, a full path", {"250-Begin", " Type=file;Size=7;UNIX.MODE=0600; /home/u/f", "250 End."},
       true, true, 7, true, 0600},
      {"no size, a mode from perm only", {"250-Listing f", " type=file;perm=adfrw; f", "250 End"}, true, false, 0,
       false, 0600},
      {"a link", {"250-Listing l", " type=OS.unix=slink:;size=10;UNIX.mode=0777; l", "250 End"}, true, true, 10,
       true, 0120777},
      {"no facts line", {"250 f"}, false, false, 0, false, 0},
      {"a line that is no facts", {"250-Listing f", " nothing to read here", "250 End"}, false, false, 0, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FileFacts facts;
    // A wrong result here ends the whole test, so the rows after it are not run.
    ASSERT_EQ(readFileFacts(c.lines, facts), c.read);
    // For a reply that cannot be read, the row's other values are fillers and are not compared.
    if (!c.read) continue;
    EXPECT_EQ(facts.sizeGiven, c.sizeGiven);
    EXPECT_EQ(facts.entry.mSize, c.size);
    EXPECT_EQ(facts.modeGiven, c.modeGiven);
    // The mode includes the file type where the row expects one: the link's 0777 becomes 0120777.
    EXPECT_EQ(facts.entry.mMode, c.mode);
  }
}

}  // namespace
