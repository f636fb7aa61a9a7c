// Setting a remote file's time. RFC 3659 gives MFMT for it; servers without
// MFMT may still take "MDTM time file", some as UTC and some as their local
// time, which only reading the time back tells.
#include "ftp/CFTPConnection.h"

#include <string>

#include "ftp/SessionSettings.h"
#include "ftp/server_time.h"
#include "log/CLog.h"

bool CFTPConnection::setModificationTime(const std::string& path, uint64_t utc) {
  RemoteName name;
  if (!checkedName("MFMT", path, name)) return false;
  ensureConnected();
  return changeToParent(name) && sendModificationTime(name.leaf(), utc);
}

std::string CFTPConnection::lastListingCommand() const { return mLastListingCommand; }

bool CFTPConnection::sendModificationTime(const std::string& leaf, uint64_t utc) {
  if (!mChannel) return false;
  if (mFeatures.has("MFMT")) {
    const std::string text = server_time::format(utc);
    if (text.empty()) return false;
    getLog().log("MFMT " + text + " " + leaf);
    const ExchangeResult mfmt = exchange(mChannel->simpleCommand("MFMT ", text + " " + leaf, 213));
    if (!mfmt.isOk() && mChannel->isConnected())
      getLog().log("The server did not set the time of " + leaf + " (" + std::to_string(mfmt.code()) + " " +
                   mfmt.text() + ")");
    return mfmt.isOk();
  }
  if (!mFeatures.has("MDTM") || mTimeSetting == TimeSetting::kNone) {
    noWayToSetTimes();
    return false;
  }
  if (mTimeSetting == TimeSetting::kUnknown) return learnMdtmTime(leaf, utc);
  const uint64_t given = mTimeSetting == TimeSetting::kMdtmLocal ? utc + static_cast<uint64_t>(mMdtmShift) : utc;
  const std::string text = server_time::format(given);
  if (text.empty()) return false;
  getLog().log("MDTM " + text + " " + leaf);
  return exchange(mChannel->simpleCommand("MDTM ", text + " " + leaf, 213)).isOk();
}

bool CFTPConnection::learnMdtmTime(const std::string& leaf, uint64_t utc) {
  const std::string text = server_time::format(utc);
  if (text.empty()) return false;
  getLog().log("MDTM " + text + " " + leaf);
  const ExchangeResult set = exchange(mChannel->simpleCommand("MDTM ", text + " " + leaf, 213));
  if (!set.isOk()) {
    // Only a reply says the form is not taken; a lost connection says nothing.
    if (set.why() == ExchangeResult::Why::kReply) {
      mTimeSetting = TimeSetting::kNone;
      noWayToSetTimes();
    }
    return false;
  }
  uint64_t back = 0;
  const ExchangeResult read = exchange(mChannel->simpleCommand("MDTM ", leaf, 213));
  if (!read.isOk() || !server_time::parse(read.text(), back)) {
    // The server took the time; how it read it stays unknown until next time.
    getLog().log("MDTM " + leaf + ": the time set could not be read back");
    return true;
  }
  constexpr uint64_t kUnitsPerSecond = 10000000;
  const uint64_t wholeSeconds = utc / kUnitsPerSecond * kUnitsPerSecond;
  if (back == wholeSeconds) {
    mTimeSetting = TimeSetting::kMdtmUtc;
    return true;
  }
  // The server read the time as its local time: giving it the UTC time
  // shifted by its offset sets the time meant.
  mMdtmShift = static_cast<int64_t>(wholeSeconds) - static_cast<int64_t>(back);
  mTimeSetting = TimeSetting::kMdtmLocal;
  getLog() << "MDTM: the server reads the time it is given as its local time (UTC" << (mMdtmShift >= 0 ? "+" : "")
           << mMdtmShift / static_cast<int64_t>(kUnitsPerSecond) << " s)" << endLog;
  return sendModificationTime(leaf, utc);
}

void CFTPConnection::noWayToSetTimes() {
  if (mNoWayToSetTimesSaid) return;
  mNoWayToSetTimesSaid = true;
  getLog().log("The server of " + currentSettings().session +
               " cannot set a file's time (it offers neither MFMT nor MDTM with a time): files keep the time of the copy");
}
