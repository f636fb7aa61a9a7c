// The facts of the one file an "MLST" reply lists, on the line of the reply
// that starts with a blank, with which of them the server gave: a size of 0
// and a mode made up from "perm" are not the server's word.
#pragma once

#include <string>
#include <vector>

#include "base/DirEntry.h"

struct FileFacts {
  DirEntry entry;
  bool sizeGiven = false;  // a "size" fact
  bool modeGiven = false;  // a "UNIX.mode" fact
};

// Reads the facts from every line of the reply (ReplyReader::lastReplyLines);
// false when no line holds a file's facts that can be read.
bool readFileFacts(const std::vector<std::string>& lines, FileFacts& facts);
