#include "connections/CConnectionMetadata.h"

CConnectionMetadata::CConnectionMetadata(const CConnectionMetadata& other)
    : mLogText(other.mLogText),
      mSession(other.mSession),
      mHost(other.mHost),
      mPort(other.mPort),
      mUsername(other.mUsername),
      mPassword(other.mPassword),
      mType(other.mType),
      mGlobal(other.mGlobal),
      mUndecodablePassword(other.mUndecodablePassword) {}

const std::string& CConnectionMetadata::getPortString() {
  mPortText = std::to_string(static_cast<unsigned>(mPort));
  return mPortText;
}

bool CConnectionMetadata::isValid() const {
  return !mSession.empty() && !mHost.empty() && !mUsername.empty();
}

const std::string& CConnectionMetadata::toString() {
  mLogText = "[session=" + mSession + ", host=" + mHost + ", global=" + (mGlobal ? "true]" : "false]");
  return mLogText;
}
