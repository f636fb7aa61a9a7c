// The listing of one folder, kept for the rest of one operation of the
// host (a copy of many files, say), so that whether each target is there is
// answered without listing the folder again for every file. What the
// session itself changes in the folder meanwhile makes that name uncertain
// rather than guessed; outside an operation nothing is kept.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "base/DirEntry.h"

class OperationListing {
 public:
  // The operation the session's calls now belong to; 0: none. Another one
  // than before forgets what was kept.
  void setOperation(uint64_t operation);

  // Keeps `entries` as the listing of `folder` (names in the host's form),
  // in place of any other, while an operation runs. `showsHidden`: the
  // listing's command shows names that begin with "." (MLSD, LIST -a); a
  // plain LIST hides them on some servers, so it cannot tell that one is
  // missing.
  void keep(const std::string& folder, const DirEntryList& entries, bool showsHidden);

  enum class Answer { kNotKept, kMissing, kListed };
  // What the kept listing says of `name` in `folder`; kListed fills `entry`.
  // kNotKept also for a name the session has touched since.
  Answer find(const std::string& folder, const std::string& name, DirEntry& entry) const;

  // The session changed (or may have changed) `name` in `folder`.
  void touched(const std::string& folder, const std::string& name);
  // Something may have changed anything: nothing kept holds.
  void forget();

 private:
  uint64_t mOperation = 0;
  bool mKept = false;
  bool mShowsHidden = false;
  std::string mFolder;
  DirEntryList mEntries;
  std::set<std::string> mTouched;
};
