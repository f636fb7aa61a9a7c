/*
 * Copies a connection record, builds its display texts and judges whether it can be used.
 * isValid() asks only whether the three required fields are filled, while whyUnusable() looks for
 * values that prevent opening. The port and log texts are built in members and returned by
 * reference, so a later call on the same record overwrites them.
 */
#include "connections/CConnectionMetadata.h"

#include "connections/connection_names.h"
#include "connections/connection_options_attributes.h"

// Fields are listed by hand: one added to the class but not here would silently keep its default
// in copies.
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
      mUnknownAttributes(other.mUnknownAttributes),
      mOptions(other.mOptions),
      mUnusableOptionTexts(other.mUnusableOptionTexts),
      mUndecodableProxyPassword(other.mUndecodableProxyPassword) {}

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
  // The first problem found is the one reported: an unknown type hides an unusable port until it
  // is corrected.
  if (!mUnknownTypeText.empty())
    return "its type \"" + mUnknownTypeText +
           "\" is none of NONE, PLAIN, SSL, AUTH SSL, AUTH TLS, AUTH TLS SECURE (choose one in the editor)";
  if (!mUnusablePortText.empty())
    return "its port \"" + mUnusablePortText + "\" is not a number from 1 to 65535 (correct it in the editor)";
  const std::string options = connection_options_attributes::problemWith(mOptions, mUnusableOptionTexts);
  if (!options.empty()) return options;
  return connection_names::problemWith(mSession);
}
