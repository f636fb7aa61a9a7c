/*
 * Answers whether a name is in a folder from one kept listing, matched by the exact folder string.
 * A nonzero setOperation() must come before keep(), which otherwise stores nothing; touched() then
 * withdraws single names from the answers.
 */
#include "ftp/OperationListing.h"

void OperationListing::setOperation(uint64_t operation) {
  if (operation != mOperation) forget();
  mOperation = operation;
}

void OperationListing::keep(const std::string& folder, const DirEntryList& entries, bool showsHidden) {
  forget();
  if (mOperation == 0) return;
  mKept = true;
  mShowsHidden = showsHidden;
  mFolder = folder;
  mEntries = entries;
}

OperationListing::Answer OperationListing::find(const std::string& folder, const std::string& name,
                                                 DirEntry& entry) const {
  if (!mKept || mOperation == 0 || folder != mFolder || mTouched.count(name) != 0) return Answer::kNotKept;
  for (const DirEntry& listed : mEntries) {
    if (listed.mName != name) continue;
    entry = listed;
    return Answer::kListed;
  }
  // Absence proves nothing for a name the listing may have hidden: ".profile" gives kNotKept,
  // while "a.txt" gives kMissing.
  if (!mShowsHidden && !name.empty() && name[0] == '.') return Answer::kNotKept;
  return Answer::kMissing;
}

void OperationListing::touched(const std::string& folder, const std::string& name) {
  if (mKept && folder == mFolder) mTouched.insert(name);
}

void OperationListing::forget() {
  mKept = false;
  mFolder.clear();
  mEntries.clear();
  mTouched.clear();
}
