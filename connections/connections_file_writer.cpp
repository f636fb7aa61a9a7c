// Writing the list back to the global and the user connections file.
#include <tinyxml.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "connections/CConnectionMetadataList.h"
#include "connections/connection_options_attributes.h"
#include "connections/connections_file.h"
#include "connections/connections_file_merge.h"
#include "connections/connections_file_replace.h"
#include "log/CLog.h"
#include "log/CTCLog.h"
#include "platform/secret_store.h"

namespace {

using Records = CConnectionMetadataList::Records;

constexpr const char kSkeleton[] = "<?xml version=\"1.0\" ?><connections></connections>";
#if defined(_WIN32)
constexpr const char kLineBreak[] = "\r\n";  // the platform's text mode
#else
constexpr const char kLineBreak[] = "\n";
#endif

// One file to write: where, which records, and who may read it.
struct Target {
  std::string path;
  Records records;
  bool isUserFile;    // the user's own file (its directory is created on demand)
  bool sharedByBoth;  // both paths name this one file
  const char* failureLine;
};

// A secret's value for its attribute: never the secret itself, and a value
// that could not be decrypted goes back as it was read. Records in a file
// shared by user and global roles are protected by their own flag, so that
// other users can still read the global ones.
bool secretText(const std::string& clear, const std::string& undecodable, const CConnectionMetadata& record,
                const Target& target, std::string* text, std::string* error) {
  if (clear.empty()) {
    *text = undecodable;  // kept as read, or empty
    return true;
  }
  bool global = target.sharedByBoth ? record.isGlobal() : !target.isUserFile;
  secret_store::Place place{global ? secret_store::Scope::kGlobal : secret_store::Scope::kUser, target.path};
  auto sealed = secret_store::protect(clear, place, error);
  if (!sealed) return false;
  *text = *sealed;
  return true;
}

bool printDocument(const Target& target, std::string* content, std::string* error) {
  TiXmlDocument document;
  document.Parse(kSkeleton);
  TiXmlElement* root = document.RootElement();
  for (CConnectionMetadata* record : target.records) {
    std::string password, proxyPassword;
    // A password kept in the host's store never reaches the file.
    const bool inHostStore = record->getOptions().passwordStore == PasswordStore::kHost;
    if (!inHostStore &&
        (!secretText(record->getPassword(), record->getUndecodablePassword(), *record, target, &password, error) ||
         !secretText(record->getOptions().proxyPassword, record->getUndecodableProxyPassword(), *record, target,
                     &proxyPassword, error)))
      return false;
    TiXmlElement element("connection");
    element.SetAttribute("session", record->getSession());
    element.SetAttribute("host", record->getHost());
    // Texts that could not be used are written back as they were read.
    const std::string& badPort = record->getUnusablePortText();
    element.SetAttribute("port", badPort.empty() ? record->getPortString() : badPort);
    element.SetAttribute("username", record->getUsername());
    element.SetAttribute("password", password);
    const std::string& unknownType = record->getUnknownTypeText();
    element.SetAttribute("type",
                         unknownType.empty() ? CConnectionMetadataList::typeToString(record->getType()) : unknownType);
    element.SetAttribute("global", record->isGlobal() ? "true" : "false");
    for (const auto& option :
         connection_options_attributes::toWrite(record->getOptions(), record->getUnusableOptionTexts(), proxyPassword))
      element.SetAttribute(option.first, option.second);
    // After the known ones, so that a value this version sets always wins.
    for (const auto& [name, value] : record->getUnknownAttributes())
      if (!element.Attribute(name.c_str())) element.SetAttribute(name, value);
    root->InsertEndChild(element);
  }
  TiXmlPrinter printer;
  printer.SetIndent("    ");
  printer.SetLineBreak(kLineBreak);
  document.Accept(&printer);
  *content = printer.Str();
  return true;
}

// Writes one file. Failing to write a file that holds no records is only
// traced: it is the normal case for a user who may not touch the global file.
bool writeTarget(const Target& target, std::string* written = nullptr) {
  std::string content, error;
  std::string directory = std::filesystem::path(target.path).parent_path().string();
  bool ok = (directory.empty() || (target.isUserFile ? connections_file::createDirectories(directory, &error)
                                                      : connections_file::createSharedDirectories(directory, &error))) &&
            printDocument(target, &content, &error) &&
            connections_file::replaceFile(target.path, content,
                                          target.isUserFile && !target.sharedByBoth
                                              ? connections_file::NewFileAccess::kOwnerOnly
                                              : connections_file::NewFileAccess::kEveryoneReads,
                                          &error);
  if (ok) {
    if (written) *written = std::move(content);
    return true;
  }
  getLog().debug(target.failureLine);
  getLog() << "ConnectionsDialog::saveConnections() " << error << endDebug;
  if (target.records.empty()) return true;
  logError("ConnectionsDialog::saveConnections: " + target.path + " was not written (" + error +
           "); it keeps its previous content");
  return false;
}

// What a file holds now, for the next save to compare with.
void remember(CConnectionMetadataList& list, const Target& target, std::string content) {
  CConnectionMetadataList::FileState state;
  std::error_code error;
  state.existed = true;
  state.modified = std::filesystem::last_write_time(target.path, error);
  state.fingerprint = CConnectionMetadataList::fingerprintOf(target.records);
  state.records = CConnectionMetadataList::recordPrintsOf(target.records);
  state.content = std::move(content);
  list.setFileState(target.path, state);
  for (CConnectionMetadata* record : target.records) record->setSourceFile(target.path);
}

bool unchanged(const CConnectionMetadataList& list, const Target& target) {
  const CConnectionMetadataList::FileState* state = list.fileState(target.path);
  if (!state) return target.records.empty();  // never read: nothing to keep, nothing to add
  return state->readable && state->fingerprint == CConnectionMetadataList::fingerprintOf(target.records);
}

void reportUnreadable(const Target& target, const std::string& problem) {
  logError("ConnectionsDialog::saveConnections: " + target.path + " was not written because it could not be read (" +
           problem + "); correct the file, its connections are still in it");
}

// The file's bytes now; false when there is no file.
bool contentNow(const std::string& path, std::string* content) {
  std::error_code error;
  if (!std::filesystem::exists(path, error) && !error) return false;
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  *content = text.str();
  return true;
}

std::string quotedNames(const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < names.size() && i < 8; ++i) text += (i ? ", \"" : "\"") + names[i] + "\"";
  if (names.size() > 8) text += " and " + std::to_string(names.size() - 8) + " more";
  return text;
}

// Joins the target's records with what another program wrote to its file
// since `base` was read or written (see connections_file::merge). False when
// the file changed into one that does not read: it is then not written, so
// nothing the other program wrote is lost.
bool takeOutsideChanges(CConnectionMetadataList& list, Target& target,
                        const CConnectionMetadataList::FileState* base, bool* merged) {
  if (!base || !base->readable) return true;
  std::string now;
  const bool exists = contentNow(target.path, &now);
  if (exists == base->existed && (!exists || now == base->content)) return true;
  CConnectionMetadataList current;
  current.setXMLFilename(target.path);
  current.loadConnections();
  const CConnectionMetadataList::FileState* state = current.fileState(target.path);
  // The reader has said why, and that the file is not written.
  if (state && !state->readable) return false;
  getLog() << "ConnectionsDialog::saveConnections: " << target.path
           << " was changed by another program since it was read; its changes are kept where the editor made none"
           << endLog;
  connections_file::Merged joined = connections_file::merge(target.records, base->records, current.getConnections());
  // The file's versions belong to `current`, which goes now.
  for (CConnectionMetadata*& record : joined.records) {
    if (std::find(joined.taken.begin(), joined.taken.end(), record) == joined.taken.end()) continue;
    record = new CConnectionMetadata(*record);
    record->setSourceFile(target.path);  // it is that file's, also if the write fails
    list.adopt(record);
  }
  target.records = joined.records;
  *merged = true;
  if (!joined.replaced.empty())
    logError("ConnectionsDialog::saveConnections: " + target.path +
             " was changed by another program since it was read; the editor's version of " +
             quotedNames(joined.replaced) + " replaced that program's change");
  return true;
}

// Records that the global file was to take for the first time stay in the
// user's file, unmarked, rather than be lost between the two.
void keepNewGlobalsInUserFile(Target& global, Target& user, const std::string& why) {
  std::string names;
  Records stay;
  for (CConnectionMetadata* record : global.records) {
    if (record->getSourceFile() == global.path) {
      stay.push_back(record);
      continue;
    }
    record->setGlobal(false);
    user.records.push_back(record);
    names += (names.empty() ? "\"" : ", \"") + record->getSession() + "\"";
  }
  global.records = stay;
  if (!names.empty())
    logError("ConnectionsDialog::saveConnections: " + names + " could not be made global (" + why +
             "); kept in your own connections file");
}

}  // namespace

bool saveConnectionFiles(CConnectionMetadataList& list, const std::string& globalPath, const std::string& userPath) {
  getLog().debug("ConnectionsDialog::saveConnections() called");
  const bool oneFile = connections_file::sameFile(globalPath, userPath);
  const bool hasGlobal = !globalPath.empty() && !oneFile;
  Target global{globalPath, {}, false, false, "ConnectionsDialog::saveConnections() couldn't write to global file"};
  Target user{userPath, {}, true, oneFile, "ConnectionsDialog::saveConnections() couldn't write to user file"};
  for (CConnectionMetadata* record : list.getConnections())
    (record->isGlobal() && hasGlobal ? global : user).records.push_back(record);

  // What each file held when it was last read or written; one file behind
  // both paths may have been read under the global one.
  auto baseOf = [&](const std::string& path) {
    const CConnectionMetadataList::FileState* state = list.fileState(path);
    return state || !oneFile ? state : list.fileState(globalPath);
  };
  bool merged = false;
  bool ok = true;
  if (hasGlobal && !unchanged(list, global)) {
    const CConnectionMetadataList::FileState* state = list.fileState(globalPath);
    std::string why;
    if (state && !state->readable) {
      reportUnreadable(global, state->problem);
      why = "the global file could not be read";
      ok = false;
    } else if (!connections_file::mayWrite(globalPath)) {
      why = "you may not write " + globalPath;
    } else if (!takeOutsideChanges(list, global, baseOf(globalPath), &merged)) {
      why = "the global file could not be read";
      ok = false;
    } else if (std::string written; writeTarget(global, &written)) {
      remember(list, global, std::move(written));
    } else {
      why = globalPath + " could not be written";
      ok = false;
    }
    if (!why.empty()) {
      keepNewGlobalsInUserFile(global, user, why);
      // What is left are edits or deletions of the file's own records.
      if (!unchanged(list, global) && (!state || state->readable)) {
        logError("ConnectionsDialog::saveConnections: the changes to the global connections were not saved (" +
                 why + ")");
        ok = false;
      }
    }
  }
  if (!userPath.empty() && !unchanged(list, user)) {
    const CConnectionMetadataList::FileState* state = list.fileState(userPath);
    if (state && !state->readable) {
      reportUnreadable(user, state->problem);
      ok = false;
    } else if (!takeOutsideChanges(list, user, baseOf(userPath), &merged)) {
      ok = false;
    } else if (std::string written; writeTarget(user, &written)) {
      remember(list, user, std::move(written));
    } else {
      ok = false;
    }
  } else if (userPath.empty() && !user.records.empty()) {
    logError("ConnectionsDialog::saveConnections: there is no user connections file; " +
             std::to_string(user.records.size()) + " connection(s) are kept only until the plugin is unloaded");
    ok = false;
  }
  if (merged) {
    // The list shows what the files hold now, in the order a fresh start reads.
    Records all = global.records;
    all.insert(all.end(), user.records.begin(), user.records.end());
    list.setConnections(all);
  }
  getLog().debug("ConnectionsDialog::saveConnections() done");
  return ok;
}

bool saveConnections(const Records& records, const std::string& globalPath, const std::string& userPath) {
  getLog().debug("ConnectionsDialog::saveConnections() called");
  const bool oneFile = connections_file::sameFile(globalPath, userPath);
  Target global{globalPath, {}, false, false,
                "ConnectionsDialog::saveConnections() couldn't write to          global connections file - do "
                "you have the rights?"};
  Target user{userPath, {}, true, oneFile,
              "ConnectionsDialog::saveConnections() couldn't write to         user connections file - do you "
              "have the rights?"};
  // Without a global file of its own, a global record stays in the user
  // file, still marked global, instead of being lost.
  for (CConnectionMetadata* record : records)
    (record->isGlobal() && !globalPath.empty() && !oneFile ? global : user).records.push_back(record);

  bool ok = true;
  if (!globalPath.empty() && !oneFile) ok = writeTarget(global) && ok;
  if (!userPath.empty()) {
    ok = writeTarget(user) && ok;
  } else if (!user.records.empty()) {
    logError("ConnectionsDialog::saveConnections: there is no user connections file; " +
             std::to_string(user.records.size()) + " connection(s) are kept only until the plugin is unloaded");
    ok = false;
  }
  getLog().debug("ConnectionsDialog::saveConnections() done");
  return ok;
}
