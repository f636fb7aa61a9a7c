// What the server offers beyond RFC 959, and the commands chosen from it.
#include "ftp/CFTPConnection.h"

#include <algorithm>
#include <iterator>

#include "log/CLog.h"

bool CFTPConnection::negotiateFeatures() {
  mFeatures = FeatureSet();
  // A server that does not know FEAT (or refuses it) gets the commands of
  // RFC 959 alone: PASV and LIST.
  const ExchangeResult features = exchange(mChannel->requestFeatures());
  if (features.isOk()) {
    mFeatures = FeatureSet::fromReplyLines(features.lines());
    getLog().log("CFTPConnection: the server offers: " +
                 (mFeatures.empty() ? std::string("no extensions") : mFeatures.summary()));
  } else if (mChannel->isConnected()) {
    getLog().log("CFTPConnection: the server lists no features (" + std::to_string(features.code()) + " " +
                 features.text() + "); using the base commands");
  }
  if (!mChannel->isConnected()) return false;

  // PASV cannot name an IPv6 address; over IPv6 EPSV is the only way.
  mChannel->setExtendedPassive(mFeatures.has("EPSV") || mServerAddr.get_type() == AF_INET6);
  // Likewise PORT: EPRT is the only way to announce an IPv6 address.
  mChannel->setExtendedActive(mFeatures.has("EPRT") || mServerAddr.get_type() == AF_INET6);
  mNames.setServerUtf8(mFeatures.has("UTF8"));
  mChannel->setNameCodec(&mNames);
  // Host paths are joined to the base path before they are sent: both must
  // be in the host's form, or the base would be converted twice.
  mPwdPath = mNames.pathToHost(mPwdPath);
  if (mNames.codePage())
    getLog().log("CFTPConnection: names are read and written in " + mNames.codePage()->name() +
                 ", as the connection asks");
  // Under a chosen code page the server must not switch to UTF-8.
  if (mFeatures.has("UTF8") && mNames.speaksUtf8()) {
    getLog().log("OPTS UTF8 ON");
    const ExchangeResult utf8 = exchange(mChannel->simpleCommand("OPTS ", "UTF8 ON", 200));
    if (!utf8.isOk() && mChannel->isConnected())
      getLog().log("CFTPConnection: the server refused OPTS UTF8 ON (" + std::to_string(utf8.code()) + " " +
                   utf8.text() + "); names are sent as they are");
  }
  return mChannel->isConnected();
}

bool CFTPConnection::listCurrentDirectory(DirEntryList& list) {
  const size_t before = list.size();
  if (!listWithBestCommand(list)) return false;
  mNames.toHost(std::next(list.begin(), static_cast<std::ptrdiff_t>(before)), list.end());
  return true;
}

bool CFTPConnection::usesMachineListing() const {
  switch (mListing.command) {
    case ListingSettings::Command::kMlsd: return true;
    case ListingSettings::Command::kList: return false;
    case ListingSettings::Command::kAuto: break;
  }
  return mFeatures.has("MLST") && !mMachineListingFailed;
}

bool CFTPConnection::listWithBestCommand(DirEntryList& list) {
  if (usesMachineListing()) {
    if (exchange(mChannel->listDirectory(&list, CommandChannel::ListingCommand::kMlsd)).isOk()) return true;
    // Only a listing the server itself refused or broke off is tried again;
    // a lost connection is the caller's to report. MLSD chosen for the
    // connection is never replaced.
    if (!mChannel->isConnected() || mListing.command == ListingSettings::Command::kMlsd) return false;
    getLog().log("CFTPConnection: the MLSD listing failed; listing with LIST from now on");
    mMachineListingFailed = true;
  }
  return listWithList(list);
}

bool CFTPConnection::listWithList(DirEntryList& list) {
  if (!mListing.listHidden || mPlainListOnly) return exchange(mChannel->listDirectory(&list)).isOk();
  const size_t before = list.size();
  const ExchangeResult all = exchange(mChannel->listDirectory(&list, CommandChannel::ListingCommand::kListAll));
  if (!all.isOk()) {
    // A data connection that failed would fail plain LIST as well.
    const bool refused = all.why() == ExchangeResult::Why::kReply && (all.code() >= 500 || all.code() == 450);
    if (!refused || !mChannel->isConnected()) return false;
    return giveUpListAll("refused LIST -a (" + std::to_string(all.code()) + " " + all.text() + ")", list, before);
  }
  const auto added = std::next(list.begin(), static_cast<std::ptrdiff_t>(before));
  // A server that takes "-a" for a name lists that name.
  if (std::any_of(added, list.end(), [](const DirEntry& entry) { return entry.mName == "-a"; }))
    return giveUpListAll("listed an entry named -a for LIST -a", list, before);
  if (list.size() > before || mEmptyListingChecked) return true;
  // Nothing at all may be the listing of a folder named "-a" that is not
  // there: plain LIST tells, once per session.
  mEmptyListingChecked = true;
  if (!exchange(mChannel->listDirectory(&list)).isOk()) return mChannel->isConnected();
  if (list.size() == before) return true;
  getLog().log("CFTPConnection: the server listed nothing for LIST -a but entries for LIST; using LIST from now on");
  mPlainListOnly = true;
  return true;
}

bool CFTPConnection::giveUpListAll(const std::string& reason, DirEntryList& list, size_t before) {
  list.erase(std::next(list.begin(), static_cast<std::ptrdiff_t>(before)), list.end());
  getLog().log("CFTPConnection: the server " + reason + "; using LIST from now on");
  mPlainListOnly = true;
  return exchange(mChannel->listDirectory(&list)).isOk();
}
