// kestrel_parse_bench: the listing parser alone, on a listing saved to a
// file (the bench saves what the server sent for its 100,000-entry folder).
//
//   kestrel_parse_bench LISTING_FILE [MIN_SECONDS]
//
// Parses the text again and again until MIN_SECONDS (default 2) have passed
// and prints one line: "<MB/s> MB/s <entries> entries <runs> runs", MB being
// 10^6 bytes of listing text. The text is read once, before the clock starts.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "base/DirEntry.h"
#include "listing/DirList.h"
#include "listing/MonthTable.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: kestrel_parse_bench LISTING_FILE [MIN_SECONDS]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  const std::string text = content.str();
  if (text.empty()) {
    std::fprintf(stderr, "kestrel_parse_bench: %s is empty or unreadable\n", argv[1]);
    return 1;
  }
  const double minSeconds = argc > 2 ? std::atof(argv[2]) : 2.0;
  initMonthTable();

  using Clock = std::chrono::steady_clock;
  size_t entries = 0;
  int runs = 0;
  double best = 1e30;  // the fastest run: the least disturbed by the machine
  const auto start = Clock::now();
  do {
    DirEntryList list;
    DirList parser;
    const auto t0 = Clock::now();
    parser.parseData(text, list);
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    if (seconds < best) best = seconds;
    entries = list.size();
    ++runs;
  } while (std::chrono::duration<double>(Clock::now() - start).count() < minSeconds || runs < 3);
  std::printf("%.1f MB/s %zu entries %d runs\n", text.size() / best / 1e6, entries, runs);
  return entries > 0 ? 0 : 1;
}
