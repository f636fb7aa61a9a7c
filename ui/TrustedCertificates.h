// The user's decisions about server certificates. "Accept" holds while the
// plugin is loaded, for one host, port and certificate, whichever connection
// reaches them (the certificate is the server's, not the record's); "Always
// trust" is kept per host and port in the trust file (see
// trusted_certificates_file.h), so it outlives the plugin. The file counts
// only while nobody but the user can change it (private_file::read); every
// rewrite makes it the user's own again, under a lock across processes.
//
// Shared by every session of the plugin, also those of background transfers
// on the host's worker threads: every operation takes the object's lock.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/ServerCertificateCheck.h"
#include "platform/private_file.h"

class TrustedCertificates {
 public:
  // `file`: the trust file's path; "" keeps "Always trust" for the
  // plugin's lifetime only.
  explicit TrustedCertificates(std::string file);

  enum class Standing {
    Unknown,           // nothing remembered for this server
    AcceptedEarlier,   // accepted for this server while the plugin is loaded
    TrustedEarlier,    // the user chose to trust it always
    Changed,           // another certificate was trusted or accepted for this server
  };
  struct Lookup {
    Standing standing = Standing::Unknown;
    std::string remembered;  // Changed: the fingerprint trusted before
  };
  // sha256: upper-case hex pairs joined by ':'.
  Lookup lookup(const ServerIdentity& server, const std::string& sha256);

  void accept(const ServerIdentity& server, const std::string& sha256);
  // Accepts and stores the fingerprint for the server's host and port,
  // replacing any earlier one. False, with the reason in *error, when the
  // file could not be written; the decision then holds until unload.
  bool trustAlways(const ServerIdentity& server, const std::string& sha256, std::string* error);

  const std::string& file() const { return mFile; }

 private:
  using ServerKey = std::pair<std::string, uint16_t>;  // host, port
  // The stored fingerprint, "" for none; a file that cannot be read is logged.
  std::string stored(const ServerIdentity& server);
  // What of the trust file may be believed: its content when it is the
  // user's own, nothing otherwise (said once, as an important line).
  // Lines about the file wait in mUnsaid: the host's log callback is called
  // by sayUnsaid() once the lock is released, never under it.
  std::string believed(const private_file::Contents& read);
  void sayUnsaid();
  Lookup lookupLocked(const ServerIdentity& server, const std::string& sha256);
  bool trustAlwaysLocked(const ServerIdentity& server, const std::string& sha256, std::string* error);

  struct Line {
    bool important;  // shown in red
    std::string text;
  };

  std::mutex mMutex;
  std::string mFile;
  std::map<ServerKey, std::string> mAccepted;
  std::map<ServerKey, std::string> mAlways;  // where the file could not take them
  std::string mReported;                     // why the file was last said to be untrusted
  std::vector<Line> mUnsaid;
};
