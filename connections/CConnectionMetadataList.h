// The ordered list of all configured connections.
//
// The list owns its records. A record removed from the sequence (the editor's
// Delete) is unlinked but stays alive until the list is destroyed, so a
// session or find handle that still points at it keeps working.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "connections/CConnectionMetadata.h"

class CConnectionMetadataLookup;

class CConnectionMetadataList {
 public:
  using Records = std::vector<CConnectionMetadata*>;

  CConnectionMetadataList() = default;
  CConnectionMetadataList(const CConnectionMetadataList&) = delete;
  CConnectionMetadataList& operator=(const CConnectionMetadataList&) = delete;

  void setXMLFilename(const std::string& path) { mXMLFilename = path; }
  std::string getXMLFilename() const { return mXMLFilename; }

  // Reads the file named by getXMLFilename() and appends its valid records.
  // Returns the number appended; 0 when the file cannot be read.
  int loadConnections();

  // Takes ownership of the record and appends it.
  void addConnection(CConnectionMetadata* record);
  // A snapshot of the sequence (references, not copies).
  Records getConnections() const { return mRecords; }
  // Replaces the sequence. Every record in it must be owned by this list
  // (added with addConnection or adopt); records left out stay alive.
  void setConnections(const Records& records);
  // Takes ownership of a record without putting it into the sequence.
  void adopt(CConnectionMetadata* record);

  // The first record whose session name equals the name; null for "".
  CConnectionMetadata* findBySession(const std::string& name) const;
  bool isEmpty() const { return mRecords.empty(); }
  // A find handle over a snapshot of the sequence, its entries dated
  // `entryTime` (a file time); the caller owns it.
  CConnectionMetadataLookup* createLookup(uint64_t entryTime) const;

  static ConnectionType typeFromString(const std::string& text);
  // The type a text names, or nothing when it is none of the six texts.
  static std::optional<ConnectionType> knownType(const std::string& text);
  static std::string typeToString(int type);

  // What the last read or write of one file left behind.
  struct FileState {
    // False when the file exists but did not read (a syntax error, no
    // right to read it): it is then never written, so nothing in it is lost.
    bool readable = true;
    std::string problem;      // why it did not read, for the user
    std::string fingerprint;  // the records it holds, as last read or written
    bool existed = false;
    std::filesystem::file_time_type modified{};
    // The file's bytes as last read or written, so that a save sees a change
    // made by another program even within one tick of the file clock.
    std::string content;
    // Each record as last read or written: its session name and
    // fingerprintOf() of it alone, in the file's order. What a save compares
    // the editor's and the file's versions of a record with.
    std::vector<std::pair<std::string, std::string>> records;
  };
  // The state of a file read or written through this list; null if none.
  const FileState* fileState(const std::string& path) const;
  void setFileState(const std::string& path, FileState state) { mFiles[path] = std::move(state); }
  // Every field a save writes, so that equal texts mean an unchanged file.
  static std::string fingerprintOf(const Records& records);
  // fingerprintOf() of each record alone, under its session name.
  static std::vector<std::pair<std::string, std::string>> recordPrintsOf(const Records& records);

 private:
  Records mRecords;
  std::vector<std::unique_ptr<CConnectionMetadata>> mOwned;  // every record ever held
  std::unordered_set<const CConnectionMetadata*> mOwnedIndex;
  std::string mXMLFilename;
  std::map<std::string, FileState> mFiles;
};

// Writes the records to the two files (global ones to the global path, the
// others to the user path). Either path may be empty. Returns false when a
// file that should hold records could not be written; the reason is logged.
bool saveConnections(const CConnectionMetadataList::Records& records, const std::string& globalPath,
                     const std::string& userPath);

// The editor's save: as saveConnections, over the list's records, but a file
// that did not read is never written, a file whose records did not change is
// not written, and a record newly marked global that the global file cannot
// take stays in the user file (unmarked), with a line naming it. Returns
// false when a change could not be saved; each such case was reported.
bool saveConnectionFiles(CConnectionMetadataList& list, const std::string& globalPath, const std::string& userPath);
