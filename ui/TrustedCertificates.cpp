/*
 * Remembers which certificate fingerprint the user accepted for a server and tells whether the one
 * now presented matches. Acceptance for a session is kept in mAccepted by session, host and port;
 * a permanent choice goes to the file, or to mAlways when it cannot be saved. lookup() asks the
 * permanent choice first, then the session's. The public calls take mMutex, which guards both maps
 * and this object's file access.
 */
#include "ui/TrustedCertificates.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "connections/connections_file_replace.h"
#include "log/CLog.h"
#include "ui/trusted_certificates_file.h"

namespace {

// Host names are compared without regard to case, as DNS does.
std::string lowered(const std::string& text) {
  std::string out = text;
  // The cast to unsigned char is needed because std::tolower() is undefined for negative values
  // other than EOF, which bytes above 127 can be where char is signed.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool readWhole(const std::string& path, std::string* content) {
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) return false;
  std::ostringstream text;
  text << in.rdbuf();
  *content = text.str();
  return !in.bad();
}

bool fileExists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

}  // namespace

TrustedCertificates::TrustedCertificates(std::string file) : mFile(std::move(file)) {}

// Expects the caller to hold mMutex. mAlways comes first because it holds choices the file could
// not take; otherwise the file is read anew on each call, so changes made to it from outside count
// at once.
std::string TrustedCertificates::stored(const ServerIdentity& server) {
  auto kept = mAlways.find(ServerKey(lowered(server.host), server.port));
  if (kept != mAlways.end()) return kept->second;
  if (mFile.empty()) return std::string();
  std::string content;
  if (!readWhole(mFile, &content)) {
    // A missing file is normal before the first permanent choice, so only one that exists but
    // cannot be read is logged.
    if (fileExists(mFile)) getLog().log("TrustedCertificates: cannot read " + mFile);
    return std::string();
  }
  return trusted_certificates_file::find(content, server.host, server.port);
}

TrustedCertificates::Lookup TrustedCertificates::lookup(const ServerIdentity& server, const std::string& sha256) {
  std::lock_guard<std::mutex> lock(mMutex);
  Lookup result;
  const std::string always = stored(server);
  // Without the test for empty, an empty fingerprint would match a server that has no entry.
  if (!always.empty() && always == sha256) {
    result.standing = Standing::TrustedEarlier;
    return result;
  }
  auto accepted = mAccepted.find(SessionKey(server.session, lowered(server.host), server.port));
  if (accepted != mAccepted.end() && accepted->second == sha256) {
    result.standing = Standing::AcceptedEarlier;
    return result;
  }
  // Something is remembered but nothing matched. With "AA" kept permanently, "BB" for the session
  // and "CC" presented, the result is Changed and `remembered` is "AA".
  if (!always.empty() || accepted != mAccepted.end()) {
    result.standing = Standing::Changed;
    result.remembered = !always.empty() ? always : accepted->second;
  }
  return result;
}

void TrustedCertificates::accept(const ServerIdentity& server, const std::string& sha256) {
  std::lock_guard<std::mutex> lock(mMutex);
  mAccepted[SessionKey(server.session, lowered(server.host), server.port)] = sha256;
}

bool TrustedCertificates::trustAlways(const ServerIdentity& server, const std::string& sha256,
                                      std::string* error) {
  // Called before the lock is taken: accept() locks the same non-recursive mutex and would
  // deadlock below it. It also makes the choice hold for this session if saving fails.
  accept(server, sha256);
  std::lock_guard<std::mutex> lock(mMutex);
  const ServerKey key(lowered(server.host), server.port);
  if (mFile.empty()) {
    *error = "no user profile directory to keep it in";
  } else if (!trusted_certificates_file::storableHost(server.host)) {
    *error = "the host name cannot be written to " + mFile;
  } else {
    std::string content;
    // An existing file that cannot be read ends the attempt, as writing only the new entry would
    // lose the others.
    if (fileExists(mFile) && !readWhole(mFile, &content)) {
      *error = "cannot read " + mFile;
    } else {
      content = trusted_certificates_file::withEntry(content, {server.host, server.port, sha256});
      std::string directory = std::filesystem::path(mFile).parent_path().string();
      if ((directory.empty() || connections_file::createDirectories(directory, error)) &&
          connections_file::replaceFile(mFile, content, connections_file::NewFileAccess::kOwnerOnly, error)) {
        // stored() prefers mAlways to the file, so a fingerprint left from an earlier failed save
        // would hide the one just written.
        mAlways.erase(key);
        return true;
      }
    }
  }
  // Reached whenever saving failed, with the reason in *error: the choice still counts for all
  // sessions as long as this object lives.
  mAlways[key] = sha256;
  return false;
}
