// One configured connection: how to reach and log in to one FTP server.
#pragma once

#include <cstdint>
#include <string>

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

  // Session, host and user name all non-empty.
  bool isValid() const;
  // "[session=..., host=..., global=true|false]": never the user or password.
  const std::string& toString();

  // A password value read from a file that could not be decrypted. It is
  // written back unchanged so that a lost key never destroys the stored value;
  // cleared as soon as a new password is set through the editor.
  const std::string& getUndecodablePassword() const { return mUndecodablePassword; }
  void setUndecodablePassword(const std::string& value) { mUndecodablePassword = value; }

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
};
