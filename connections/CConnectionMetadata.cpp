#include "connections/CConnectionMetadata.h"

#include "connections/connection_names.h"

CConnectionMetadata::CConnectionMetadata(const CConnectionMetadata& other)
    : mLogText(other.mLogText),
      mSession(other.mSession),
      mHost(other.mHost),
      mPort(other.mPort),
      mUsername(other.mUsername),
      mPassword(other.mPassword),
      mType(other.mType),
      mGlobal(other.mGlobal),
      mUndecodablePassword(other.mUndecodablePassword),
      mUnknownTypeText(other.mUnknownTypeText),
      mUnusablePortText(other.mUnusablePortText),
      mUnknownAttributes(other.mUnknownAttributes) {}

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

std::string CConnectionMetadata::whyUnusable() const {
  if (!mUnknownTypeText.empty())
    return "its type \"" + mUnknownTypeText +
           "\" is none of NONE, PLAIN, SSL, AUTH SSL, AUTH TLS, AUTH TLS SECURE (choose one in the editor)";
  if (!mUnusablePortText.empty())
    return "its port \"" + mUnusablePortText + "\" is not a number from 1 to 65535 (correct it in the editor)";
  return connection_names::problemWith(mSession);
}
