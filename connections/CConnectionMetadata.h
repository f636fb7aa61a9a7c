// One configured connection: how to reach and log in to one FTP server.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "connections/ConnectionOptions.h"
#include "connections/ConnectionType.h"

class CConnectionMetadata {
 public:
  CConnectionMetadata() = default;
  // A new record with every field of the source; the port text cache starts empty.
  CConnectionMetadata(const CConnectionMetadata& other);
  CConnectionMetadata& operator=(const CConnectionMetadata&) = delete;

  const std::string& getSession() const { return mSession; }
  const std::string& getHost() const { return mHost; }
  const std::string& getUsername() const { return mUsername; }
  const std::string& getPassword() const { return mPassword; }
  void setSession(const std::string& value) { mSession = value; }
  void setHost(const std::string& value) { mHost = value; }
  void setUsername(const std::string& value) { mUsername = value; }
  void setPassword(const std::string& value) { mPassword = value; }

  uint16_t getPort() const { return mPort; }
  void setPort(uint16_t port) { mPort = port; }
  // "0" to "65535"; also kept in mPortText.
  const std::string& getPortString();

  ConnectionType getType() const { return mType; }
  void setType(ConnectionType type) { mType = type; }
  bool isGlobal() const { return mGlobal; }
  void setGlobal(bool global) { mGlobal = global; }

  // Data connections, proxy, listing and what follows the login.
  const ConnectionOptions& getOptions() const { return mOptions; }
  void setOptions(const ConnectionOptions& options) { mOptions = options; }

  // Session, host and user name all non-empty.
  bool isValid() const;
  // "[session=..., host=..., global=true|false]": never the user or password.
  const std::string& toString();

  // A password value read from a file that could not be decrypted. It is
  // written back unchanged so that a lost key never destroys the stored value;
  // cleared as soon as a new password is set through the editor.
  const std::string& getUndecodablePassword() const { return mUndecodablePassword; }
  void setUndecodablePassword(const std::string& value) { mUndecodablePassword = value; }

  // A "type" value read from a file that names none of the six types. Such a
  // record is never taken for an unprotected one: it cannot be opened, and a
  // save writes the text back as it was. Empty when the type is known.
  const std::string& getUnknownTypeText() const { return mUnknownTypeText; }
  void setUnknownTypeText(const std::string& value) { mUnknownTypeText = value; }
  // A "port" value read from a file that is no number from 1 to 65535, kept
  // the same way; the record cannot be opened. Empty when the port is usable.
  const std::string& getUnusablePortText() const { return mUnusablePortText; }
  void setUnusablePortText(const std::string& value) { mUnusablePortText = value; }
  // Option values read from a file that could not be used (attribute name ->
  // text as read), kept the same way: the record cannot be opened, and a save
  // writes them back. Setting an option clears its entry.
  const std::map<std::string, std::string>& getUnusableOptionTexts() const { return mUnusableOptionTexts; }
  void setUnusableOptionTexts(const std::map<std::string, std::string>& texts) { mUnusableOptionTexts = texts; }
  void clearUnusableOptionText(const std::string& attribute) { mUnusableOptionTexts.erase(attribute); }
  // The proxy password's counterpart of getUndecodablePassword().
  const std::string& getUndecodableProxyPassword() const { return mUndecodableProxyPassword; }
  void setUndecodableProxyPassword(const std::string& value) { mUndecodableProxyPassword = value; }
  // Why the record cannot be opened ("" when it can): an unknown type, an
  // unusable port or option, a proxy without a host, or a name the root
  // cannot show as a folder.
  std::string whyUnusable() const;

  // The attributes of the record's element that this version does not read,
  // as name and value in the file's order. A newer version's settings are
  // written back as they were read, so that going back and forth between
  // versions loses none of them.
  using Attributes = std::vector<std::pair<std::string, std::string>>;
  const Attributes& getUnknownAttributes() const { return mUnknownAttributes; }
  void setUnknownAttributes(Attributes attributes) { mUnknownAttributes = std::move(attributes); }

  // The file the record was last read from or written to; "" for a record
  // made in this run and never saved.
  const std::string& getSourceFile() const { return mSourceFile; }
  void setSourceFile(const std::string& path) { mSourceFile = path; }

 private:
  std::string mLogText;
  std::string mSession;
  std::string mPortText;
  std::string mHost;
  uint16_t mPort = 21;
  std::string mUsername;
  std::string mPassword;  // clear in memory only
  ConnectionType mType = NONE;
  bool mGlobal = false;
  std::string mUndecodablePassword;
  std::string mUnknownTypeText;
  std::string mUnusablePortText;
  Attributes mUnknownAttributes;
  ConnectionOptions mOptions;
  std::map<std::string, std::string> mUnusableOptionTexts;
  std::string mUndecodableProxyPassword;
  std::string mSourceFile;
};
