/*
 * Remembers which certificate fingerprint the user accepted for a host and port, and compares
 * later ones with it. Decisions live in three places: the file, mAlways for those the file could
 * not take, and mAccepted for those made since loading. The public calls lock mMutex around the
 * lookup or change; lookup() and trustAlways() then call sayUnsaid() after releasing it, so log
 * lines queued by believed() are written without the lock.
 */
#include "ui/TrustedCertificates.h"

#include <cctype>
#include <filesystem>

#include "connections/connections_file_replace.h"
#include "log/CLog.h"
#include "log/CTCLog.h"
#include "ui/trusted_certificates_file.h"

namespace {

// Host names are compared without regard to case, as DNS does.
std::string lowered(const std::string& text) {
  std::string out = text;
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

TrustedCertificates::TrustedCertificates(std::string file) : mFile(std::move(file)) {}

// Call with mMutex held, as it changes mReported and mUnsaid. An empty result means that no entry
// of the file counts.
std::string TrustedCertificates::believed(const private_file::Contents& read) {
  using State = private_file::Contents::State;
  if (read.state == State::Trusted) return read.content;
  if (read.state == State::Untrusted && read.why != mReported) {
    // Once per reason: every lookup reads the file again.
    mReported = read.why;
    mUnsaid.push_back({true, "TrustedCertificates: the certificates in " + mFile + " are not trusted, because the file " +
                                 read.why + "; only a file of your own that nobody else can change counts"});
  }
  if (read.state == State::Unreadable) mUnsaid.push_back({false, "TrustedCertificates: " + read.why});
  return std::string();
}

void TrustedCertificates::sayUnsaid() {
  std::vector<Line> lines;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    // Swapping empties the queue under the lock, so two threads cannot log the same line.
    lines.swap(mUnsaid);
  }
  for (const Line& line : lines) {
    if (line.important)
      logError(line.text);
    else
      getLog().log(line.text);
  }
}

std::string TrustedCertificates::stored(const ServerIdentity& server) {
  // Memory comes before the file: an entry here is a decision the file failed to take, so it is
  // newer than whatever the file still says.
  auto kept = mAlways.find(ServerKey(lowered(server.host), server.port));
  if (kept != mAlways.end()) return kept->second;
  if (mFile.empty()) return std::string();
  return trusted_certificates_file::find(believed(private_file::read(mFile)), server.host, server.port);
}

TrustedCertificates::Lookup TrustedCertificates::lookup(const ServerIdentity& server, const std::string& sha256) {
  Lookup result;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    result = lookupLocked(server, sha256);
  }
  sayUnsaid();
  return result;
}

TrustedCertificates::Lookup TrustedCertificates::lookupLocked(const ServerIdentity& server,
                                                              const std::string& sha256) {
  Lookup result;
  const std::string always = stored(server);
  if (!always.empty() && always == sha256) {
    result.standing = Standing::TrustedEarlier;
    return result;
  }
  // A match with either memory is enough, so this comes before reporting a change. If A is stored
  // and B was accepted since, B gives AcceptedEarlier, while C gives Changed with A as the
  // remembered fingerprint.
  auto accepted = mAccepted.find(ServerKey(lowered(server.host), server.port));
  if (accepted != mAccepted.end() && accepted->second == sha256) {
    result.standing = Standing::AcceptedEarlier;
    return result;
  }
  if (!always.empty() || accepted != mAccepted.end()) {
    result.standing = Standing::Changed;
    result.remembered = !always.empty() ? always : accepted->second;
  }
  return result;
}

void TrustedCertificates::accept(const ServerIdentity& server, const std::string& sha256) {
  std::lock_guard<std::mutex> lock(mMutex);
  mAccepted[ServerKey(lowered(server.host), server.port)] = sha256;
}

bool TrustedCertificates::trustAlways(const ServerIdentity& server, const std::string& sha256,
                                      std::string* error) {
  // accept() locks mMutex itself, and std::mutex is not recursive, so this call has to stay
  // outside the locked block below.
  accept(server, sha256);
  bool stored = false;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    stored = trustAlwaysLocked(server, sha256, error);
  }
  sayUnsaid();
  return stored;
}

bool TrustedCertificates::trustAlwaysLocked(const ServerIdentity& server, const std::string& sha256,
                                            std::string* error) {
  const ServerKey key(lowered(server.host), server.port);
  if (mFile.empty()) {
    *error = "no user profile directory to keep it in";
  } else if (!trusted_certificates_file::storableHost(server.host)) {
    *error = "the host name cannot be written to " + mFile;
  } else {
    std::string directory = std::filesystem::path(mFile).parent_path().string();
    // A bare file name has no parent path, hence nothing to create.
    if (directory.empty() || connections_file::createDirectories(directory, error)) {
      // Another process may be adding its own entry: read, change and write
      // under one lock, or one of the two is lost.
      private_file::Lock held(mFile);
      const private_file::Contents read = private_file::read(mFile);
      // Called only to queue its log line; the content is chosen further down.
      believed(read);
      // The file has been read by now, but without the lock nothing is written.
      if (!held.held()) {
        *error = held.error();
      } else if (read.state == private_file::Contents::State::Unreadable) {
        *error = read.why;
      } else {
        // An absent file also takes the second path, so the first entry and a rewrite of existing
        // content share the same code.
        std::string content = read.state == private_file::Contents::State::Trusted
                                  ? read.content
                                  : trusted_certificates_file::withEntriesUnchecked(read.content);
        content = trusted_certificates_file::withEntry(content, {server.host, server.port, sha256});
        if (private_file::replace(mFile, content, error)) {
          // Drop the copy in memory once the file holds the decision; stored() looks there first
          // and would go on returning the older fingerprint.
          mAlways.erase(key);
          return true;
        }
      }
    }
  }
  // Every failure above ends here, with the reason already in *error. Keeping the fingerprint in
  // memory makes later lookups give TrustedEarlier although false is returned.
  mAlways[key] = sha256;
  return false;
}
