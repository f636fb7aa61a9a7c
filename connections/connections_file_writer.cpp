// Writing the list back to the global and the user connections file.
#include <tinyxml.h>

#include <filesystem>
#include <string>
#include <vector>

#include "connections/CConnectionMetadataList.h"
#include "connections/connections_file.h"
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

// A record's value for the "password" attribute: never the password itself.
// Records in a file shared by user and global roles are protected by their
// own flag, so that other users can still read the global ones.
bool passwordText(const CConnectionMetadata& record, const Target& target, std::string* text, std::string* error) {
  if (record.getPassword().empty()) {
    *text = record.getUndecodablePassword();  // kept as read, or empty
    return true;
  }
  bool global = target.sharedByBoth ? record.isGlobal() : !target.isUserFile;
  secret_store::Place place{global ? secret_store::Scope::kGlobal : secret_store::Scope::kUser, target.path};
  auto sealed = secret_store::protect(record.getPassword(), place, error);
  if (!sealed) return false;
  *text = *sealed;
  return true;
}

bool printDocument(const Target& target, std::string* content, std::string* error) {
  TiXmlDocument document;
  document.Parse(kSkeleton);
  TiXmlElement* root = document.RootElement();
  for (CConnectionMetadata* record : target.records) {
    std::string password;
    if (!passwordText(*record, target, &password, error)) return false;
    TiXmlElement element("connection");
    element.SetAttribute("session", record->getSession());
    element.SetAttribute("host", record->getHost());
    element.SetAttribute("port", record->getPortString());
    element.SetAttribute("username", record->getUsername());
    element.SetAttribute("password", password);
    element.SetAttribute("type", CConnectionMetadataList::typeToString(record->getType()));
    element.SetAttribute("global", record->isGlobal() ? "true" : "false");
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
bool writeTarget(const Target& target) {
  std::string content, error;
  std::string directory = std::filesystem::path(target.path).parent_path().string();
  bool ok = (!target.isUserFile || directory.empty() ||
             connections_file::createDirectories(directory, &error)) &&
            printDocument(target, &content, &error) &&
            connections_file::replaceFile(target.path, content,
                                          target.isUserFile && !target.sharedByBoth
                                              ? connections_file::NewFileAccess::kOwnerOnly
                                              : connections_file::NewFileAccess::kEveryoneReads,
                                          &error);
  if (ok) return true;
  getLog().debug(target.failureLine);
  getLog() << "ConnectionsDialog::saveConnections() " << error << endDebug;
  if (target.records.empty()) return true;
  logError("ConnectionsDialog::saveConnections: " + target.path + " was not written (" + error +
           "); it keeps its previous content");
  return false;
}

}  // namespace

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
