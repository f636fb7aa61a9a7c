// File times through the exports: a download keeps the server's time
// exactly, FsSetTime sets it on the server, a copy between servers keeps it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

#include "platform/file_time.h"
#include "tests/e2e/plugin_with_server.h"

namespace kestrel::e2e {
namespace {

using test::FtpServerKind;

constexpr uint64_t kUnitsPerSecond = 10000000;
constexpr uint64_t kEpochSeconds = 11644473600ull;  // 1601-01-01 to 1970-01-01

uint64_t fileTimeOf(time_t seconds) { return (static_cast<uint64_t>(seconds) + kEpochSeconds) * kUnitsPerSecond; }

// The modification time of a file on disk, as a file time (to the 100 ns).
uint64_t diskTime(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return fileTimeOf(info.st_mtim.tv_sec) + static_cast<uint64_t>(info.st_mtim.tv_nsec) / 100;
}

void setDiskTime(const std::string& path, time_t seconds) {
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

bool listsWithMlsd(FtpServerKind kind) { return kind != FtpServerKind::Vsftpd; }

// What the host hands back of a listed time: it keeps times as a floating
// count of days, and a listed 10:19:00 came back 3 units short in the probe.
host::RemoteInfo hostRecordOf(const host::FindData& listed) {
  host::RemoteInfo info{};
  info.SizeLow = listed.nFileSizeLow;
  info.SizeHigh = listed.nFileSizeHigh;
  info.LastWriteTime = host::toFileTime(host::fromFileTime(listed.ftLastWriteTime) - 3);
  return info;
}

class Times : public PluginWithServer {
 protected:
  using SetTime = int (*)(char*, host::FileTime*, host::FileTime*, host::FileTime*);
  int setTime(const std::string& path, uint64_t time) {
    auto function = reinterpret_cast<SetTime>(mPlugin->symbol("FsSetTime"));
    if (function == nullptr) return -1;
    std::string name = path;
    host::FileTime written = host::toFileTime(time);
    return function(name.data(), nullptr, nullptr, &written);
  }
  uint64_t listedTime(const std::string& folder, const std::string& name) {
    const LoadedPlugin::Listing listing = mPlugin->list(folder);
    const host::FindData* entry = listing.find(name);
    return entry == nullptr ? 0 : host::fromFileTime(entry->ftLastWriteTime);
  }
  const time_t mNow = std::time(nullptr);
};

TEST_P(Times, DownloadKeepsTheListedTimeExactly) {
  // A recent file, listed with hh:mm (LIST) or to the second (MLSD), and
  // one older than six months, whose LIST line gives the day alone.
  const time_t recent = (mNow - 10 * 86400) / 60 * 60;
  const time_t old = mNow - 700 * 86400 - 17;
  setDiskTime(mServer->putFile("recent.txt", "recent"), recent);
  setDiskTime(mServer->putFile("old.txt", "old"), old);

  const LoadedPlugin::Listing listing = mPlugin->list(onA());
  ASSERT_TRUE(listing.ok);
  for (const auto& [name, expected] : {std::pair<const char*, time_t>{"recent.txt", recent}, {"old.txt", old}}) {
    SCOPED_TRACE(name);
    const host::FindData* entry = listing.find(name);
    ASSERT_NE(entry, nullptr);
    host::RemoteInfo info = hostRecordOf(*entry);
    ASSERT_EQ(mPlugin->getFile(onA(name), local(name), 0, &info), host::kFileOk);
    EXPECT_EQ(diskTime(local(name)), fileTimeOf(expected));
  }
  // The server is asked only for the file whose line had no time of day.
  const std::string log = mServer->readLog();
  EXPECT_EQ(log.find("MDTM recent.txt"), std::string::npos) << log;
  if (!listsWithMlsd(GetParam().kind)) {
    EXPECT_NE(log.find("MDTM old.txt"), std::string::npos) << log;
  }
}

TEST_P(Times, SetTimeComesBackInTheNextListing) {
  setDiskTime(mServer->putFile("f.txt", "f"), mNow - 3 * 86400);
  ASSERT_TRUE(mPlugin->list(onA()).ok);
  const time_t wanted = (mNow - 5 * 86400) / 60 * 60 + 7;
  // As the host gives it: a few units short of the whole second.
  ASSERT_EQ(setTime(onA("f.txt"), fileTimeOf(wanted) - 2), 1);
  EXPECT_EQ(diskTime(served("f.txt")), fileTimeOf(wanted));
  const uint64_t listed = listedTime(onA(), "f.txt");
  EXPECT_EQ(listed, fileTimeOf(listsWithMlsd(GetParam().kind) ? wanted : wanted - 7));
  // A second time in the same session, after the first taught the plugin
  // how the server reads it.
  ASSERT_EQ(setTime(onA("f.txt"), fileTimeOf(wanted + 3600)), 1);
  EXPECT_EQ(diskTime(served("f.txt")), fileTimeOf(wanted + 3600));
}

TEST_P(Times, CopyBetweenConnectionsKeepsTheSourceTime) {
  const time_t when = mNow - 40 * 86400 - 23;
  setDiskTime(mServer->putFile("src.txt", "source"), when);
  mServer->makeDir("out");
  const LoadedPlugin::Listing listing = mPlugin->list(onA());
  const host::FindData* entry = listing.find("src.txt");
  ASSERT_NE(entry, nullptr);
  host::RemoteInfo info = hostRecordOf(*entry);
  ASSERT_EQ(mPlugin->renMov(onA("src.txt"), on("B", "out/copy.txt"), 0, 0, &info), host::kFileOk);
  EXPECT_EQ(readFile(served("out/copy.txt")), "source");
  // The time as listed: LIST shows it to the minute.
  EXPECT_EQ(diskTime(served("out/copy.txt")), fileTimeOf(listsWithMlsd(GetParam().kind) ? when : when / 60 * 60));
}

INSTANTIATE_TEST_SUITE_P(EveryServer, Times,
                         ::testing::Values(ServerCase{FtpServerKind::Vsftpd, NONE},
                                           ServerCase{FtpServerKind::Proftpd, NONE},
                                           ServerCase{FtpServerKind::PureFtpd, NONE}),
                         caseName);

// vsftpd with `mdtm_write=NO` offers no way to set a time.
class TimesRefused : public Times {
 protected:
  void adjustServer(test::RealFtpServerOptions& options) override { options.mdtmWrite = false; }
};

TEST_P(TimesRefused, SetTimeFailsWithOneLinePerSession) {
  const time_t before = mNow - 3 * 86400;
  setDiskTime(mServer->putFile("f.txt", "f"), before);
  ASSERT_TRUE(mPlugin->list(onA()).ok);
  EXPECT_EQ(setTime(onA("f.txt"), fileTimeOf(mNow - 86400)), 0);
  EXPECT_EQ(setTime(onA("f.txt"), fileTimeOf(mNow - 2 * 86400)), 0);
  EXPECT_EQ(diskTime(served("f.txt")), fileTimeOf(before));
  int lines = 0;
  for (const LogLine& line : record().lines()) lines += line.text.find("cannot set a file's time") != std::string::npos;
  EXPECT_EQ(lines, 1);
}

INSTANTIATE_TEST_SUITE_P(Vsftpd, TimesRefused, ::testing::Values(ServerCase{FtpServerKind::Vsftpd, NONE}),
                         caseName);

}  // namespace
}  // namespace kestrel::e2e
