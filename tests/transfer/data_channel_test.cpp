// The three data channels on a real loopback connection, driven by the
// process reactor as the control channel drives them, with a recording stub
// in place of the control channel.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <memory>
#include <string>
#include <vector>

#include "ace/Connector.h"
#include "ace/INET_Addr.h"
#include "ace/Reactor.h"
#include "wire/ACE_SSL_SOCK_Connector2.h"
#include "wire/CommandChannelStub.h"
#include "wire/ftp_limits.h"
#include "loopback_peer.h"
#include "ftp/TransferSequence.h"
#include "ftp/host_file_result.h"
#include "platform/host_abi.h"
#include "base/CTCCallbacks.h"
#include "tests/plugin/host_log_capture.h"
#include "listing/MonthTable.h"
#include "transfer/PasvDirDataChannel.h"
#include "transfer/PasvGetFileDataChannel.h"
#include "transfer/PasvPutFileDataChannel.h"
#include "tests/support/file_contents.h"
#include "tests/support/temp_dir.h"

using kestrel::test::LoopbackPeer;

namespace {

// The host's result of a finished download or upload, made as the session makes it.
int finished(DownloadTarget& target, int reply) {
  // The overloads differ in the transfer kind, which decides the code for the same trouble: in the
  // tests below a lost connection is a read error for a download and a write error for an upload.
  return hostFileResult(TransferKind::download, target.finish(reply), reply);
}
int finished(UploadSource& source, int reply) {
  return hostFileResult(TransferKind::upload, source.finish(reply), reply);
}

using kestrel::test::readFile;

// Stands where the control channel would and notes what a data channel tells it. The tests compare
// the whole `aborts` list and the exact barrier count, so a second abort or barrier fails them as
// surely as a missing one.
class RecordingStub : public CommandChannelStub {
 public:
  void abort(int result) override { aborts.push_back(result); }
  void Barrier() override {
    ++barriers;
    // Makes runUntilBarrier() return. The end flag stays set in the reactor, even when the barrier
    // comes from a failed connect with no loop running, until the next run resets it.
    ACE_Reactor::instance()->end_reactor_event_loop();
  }
  std::vector<int> aborts;
  int barriers = 0;
};

struct ProgressCall {
  std::string source;
  std::string target;
  int percent;
};
// The callback is a plain function with no pointer to the fixture, so its record and its switches
// are globals, which SetUp() resets for each test.
std::vector<ProgressCall> gProgress;
bool gCancelAtFirstReport = false;
// A host's progress callback may leave errno changed (a terminal check on a
// stream that is no terminal sets ENOTTY).
bool gProgressChangesErrno = false;

// A result of 1 asks the channel to cancel. The switch stays on after the first report, so a
// channel that went on reporting would add more calls to gProgress and be noticed. The strings are
// copied, as the record outlives the call.
int KESTREL_HOST_CALL recordProgress(int, char* source, char* target, int percent) {
  gProgress.push_back({source, target, percent});
  // Set last, so that nothing done in this callback overwrites the value the channel finds on
  // return.
  if (gProgressChangesErrno) errno = ENOTTY;
  return gCancelAtFirstReport ? 1 : 0;
}

// The size is the seed, so the same size gives the same bytes in each run and a failure can be
// repeated. Random content also shows blocks that were swapped or repeated, which a constant fill
// would hide.
std::string randomBytes(size_t size) {
  std::mt19937 generator(static_cast<unsigned>(size));
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator());
  return bytes;
}

bool exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

// The host's record holds the size as two 32-bit halves: 5368709120 bytes become SizeHigh 1 and
// SizeLow 1073741824.
host::RemoteInfo infoWithSize(uint64_t size) {
  host::RemoteInfo info = {};
  info.SizeLow = static_cast<uint32_t>(size);
  info.SizeHigh = static_cast<uint32_t>(size >> 32);
  return info;
}

// Gives each test a folder of its own, a host callback table around recordProgress and a fresh
// stub. A test sets up a channel, connects it to a LoopbackPeer and runs the reactor until the
// barrier; it then judges the outcome object, the stub and the files, not the channel.
class DataChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mTemp = std::make_unique<kestrel::test::TempDir>("kestrel-channel");
    mDir = mTemp->path();
    gProgress.clear();
    gCancelAtFirstReport = false;
    gProgressChangesErrno = false;
    mCallbacks = std::make_unique<CTCCallbacks>(1, recordProgress, nullptr);
    initMonthTable();
  }
  void TearDown() override {
    // The limits belong to the process, not to the fixture; without this the short ones of the
    // silent connection test would carry over into later tests.
    ftp_limits::resetToDefaults();
    mTemp.reset();
  }

  std::string path(const std::string& name) const { return mDir + "/" + name; }

  // Connects the channel as the control channel does (plain, synchronous)
  // and returns the connector's result.
  // ACE's Svc_Handler allocates itself with new char[] and frees itself with
  // delete[] (Svc_Handler.cpp); GCC sees only the handler's type in a new
  // and calls the pair mismatched once the connect is inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
  template <class Channel>
  static Channel* newChannel() {
    // The channel must come from the heap, and no test deletes it, because it frees itself. Once
    // its barrier has been reported, treat the pointer as dead.
    return new Channel();
  }
  template <class Channel>
  int connect(Channel* channel, uint16_t port) {
    // Clears TLS on the stream itself, whatever setup() was told about protection; the test for
    // refused clear bytes relies on that difference.
    channel->peer().useSSL() = false;
    ACE_Connector<Channel, ACE_SSL_SOCK_Connector2> connector(ACE_Reactor::instance(), 0);
    // With no synch options the connect blocks, so the result is final: 0 when connected, -1 when
    // not. That is also why the connector may be a local object.
    return connector.connect(channel, ACE_INET_Addr(port, "127.0.0.1"));
  }
#pragma GCC diagnostic pop

  // Runs the reactor until the stub's Barrier ends it, at most `seconds`.
  void runUntilBarrier(int seconds = 20) {
    // Clears the end flag left by an earlier barrier; otherwise a second run in the same process
    // would return at once without handling an event.
    ACE_Reactor::instance()->reset_reactor_event_loop();
    ACE_Time_Value limit(seconds);
    // Running into the limit is no error here. The test notices it afterwards, because the barrier
    // count has not gone up.
    ACE_Reactor::instance()->run_reactor_event_loop(limit);
  }

  std::unique_ptr<kestrel::test::TempDir> mTemp;
  std::string mDir;
  std::unique_ptr<CTCCallbacks> mCallbacks;
  RecordingStub mStub;
};

// Runs 25 cases, five sizes by five kinds of listed size. The lengths 16384 and 16385 lie on
// either side of a 16 KiB boundary, and the last one needs many receives and ends in an odd
// remainder.
TEST_F(DataChannelTest, DownloadEndsWhenTheServerClosesWhateverTheListedSize) {
  for (size_t size : {size_t(0), size_t(1), size_t(16384), size_t(16385), size_t(3 * 1024 * 1024 + 7)}) {
    // The listed size: right, unknown (0 or no record), too small, too large.
    for (int kind = 0; kind < 5; ++kind) {
      SCOPED_TRACE("size " + std::to_string(size) + " kind " + std::to_string(kind));
      // A stub for each case, so that its barrier count starts at zero and hides the fixture's.
      RecordingStub stub;
      gProgress.clear();
      const std::string content = randomBytes(size);
      LoopbackPeer peer(LoopbackPeer::Action::kSendThenClose, content);
      // For 16384 bytes the list is 16384, 0, 0, 8192 and 32868. The entry for kind 2 is not used,
      // as that case passes no record at all.
      const uint64_t listed[] = {size, 0, 0, size / 2, size * 2 + 100};
      host::RemoteInfo info = infoWithSize(listed[kind]);
      const std::string local = path("down-" + std::to_string(size) + "-" + std::to_string(kind));
      DownloadTarget target(local);
      auto* channel = newChannel<PasvGetFileDataChannel>();
      channel->setup("remote.bin", kind == 2 ? nullptr : &info, &target, mCallbacks.get(), &stub, false);
      ASSERT_EQ(connect(channel, peer.port()), 0);
      // Here the transfer begins after the connect but before the reactor runs; the cancel test
      // does it before the connect, so both orders are covered.
      target.beginTransfer();
      runUntilBarrier();
      EXPECT_EQ(stub.barriers, 1);
      EXPECT_TRUE(stub.aborts.empty());
      EXPECT_TRUE(target.outcome().ended);
      EXPECT_TRUE(target.outcome().completed);
      EXPECT_EQ(target.outcome().bytes, size);
      EXPECT_EQ(finished(target, 226), host::kFileOk);
      EXPECT_EQ(readFile(local), content);
      // A last report at the end of the data; 100 % is left to the
      // session, once the server has confirmed the file.
      ASSERT_FALSE(gProgress.empty());
      EXPECT_EQ(gProgress.back().source, "remote.bin");
      EXPECT_EQ(gProgress.back().target, local);
      // Holds for the wrong sizes too: with half the real size listed, a plain quotient would
      // climb to about 200.
      for (const ProgressCall& call : gProgress) EXPECT_LE(call.percent, 99);
    }
  }
}

// The callback leaves ENOTTY behind after each report. A channel that looked at errno after the
// callback, rather than right after its receive, would take that for a broken connection and fail
// the download.
TEST_F(DataChannelTest, DownloadSurvivesAProgressCallbackThatChangesErrno) {
  gProgressChangesErrno = true;
  const std::string content = randomBytes(6 * 1024 * 1024 + 3);
  LoopbackPeer peer(LoopbackPeer::Action::kSendThenClose, content);
  host::RemoteInfo info = infoWithSize(content.size());
  DownloadTarget target(path("errno"));
  auto* channel = newChannel<PasvGetFileDataChannel>();
  channel->setup("remote.bin", &info, &target, mCallbacks.get(), &mStub, false);
  ASSERT_EQ(connect(channel, peer.port()), 0);
  target.beginTransfer();
  runUntilBarrier();
  EXPECT_FALSE(target.outcome().networkFailed);
  EXPECT_TRUE(target.outcome().completed);
  EXPECT_EQ(finished(target, 226), host::kFileOk);
  // Compared inside EXPECT_TRUE so that a mismatch does not print two texts of 6 MiB.
  EXPECT_TRUE(readFile(path("errno")) == content);
  // Several reports are needed for the test to mean anything: errno has to change while data is
  // still arriving.
  EXPECT_GT(gProgress.size(), 2u);
}

TEST_F(DataChannelTest, DownloadCancelledAtTheFirstReportAbortsWithFiveOnce) {
  const std::string content = randomBytes(8 * 1024 * 1024);
  LoopbackPeer peer(LoopbackPeer::Action::kSendThenClose, content);
  host::RemoteInfo info = infoWithSize(content.size());
  DownloadTarget target(path("cancelled"));
  target.beginTransfer();  // the server's 150
  auto* channel = newChannel<PasvGetFileDataChannel>();
  channel->setup("remote.bin", &info, &target, mCallbacks.get(), &mStub, false);
  // Switched on before the connection opens, so that the very first report meets it.
  gCancelAtFirstReport = true;
  ASSERT_EQ(connect(channel, peer.port()), 0);
  runUntilBarrier();
  EXPECT_EQ(gProgress.size(), 1u);
  EXPECT_EQ(mStub.aborts, std::vector<int>{host::kFileUserAbort});
  EXPECT_EQ(mStub.barriers, 1);
  EXPECT_TRUE(target.outcome().cancelled);
  // The server's 226 does not turn a cancelled download into a success; the cancel decides.
  EXPECT_EQ(finished(target, 226), host::kFileUserAbort);
  EXPECT_LT(target.outcome().bytes, content.size());
  // A cancel is a failed download: no partial file is left behind.
  EXPECT_FALSE(exists(path("cancelled")));
}

TEST_F(DataChannelTest, DownloadIntoAnUnwritablePathAbortsWithFour) {
  LoopbackPeer peer(LoopbackPeer::Action::kSendThenClose, randomBytes(100000));
  // The parent folder does not exist, so the local file cannot be created although the connection
  // itself is fine.
  DownloadTarget target(path("missing-dir/file"));
  target.beginTransfer();  // the server's 150
  auto* channel = newChannel<PasvGetFileDataChannel>();
  channel->setup("remote.bin", nullptr, &target, mCallbacks.get(), &mStub, false);
  ASSERT_EQ(connect(channel, peer.port()), 0);
  runUntilBarrier();
  EXPECT_EQ(mStub.aborts, std::vector<int>{host::kFileWriteError});
  EXPECT_EQ(mStub.barriers, 1);
  // The local failure outweighs the server's 226, which speaks for the server's side alone.
  EXPECT_EQ(finished(target, 226), host::kFileWriteError);
}

TEST_F(DataChannelTest, DownloadBrokenOffIsNotASuccess) {
  LoopbackPeer peer(LoopbackPeer::Action::kSendThenReset, randomBytes(4 * 1024 * 1024));
  DownloadTarget target(path("broken"));
  auto* channel = newChannel<PasvGetFileDataChannel>();
  channel->setup("remote.bin", nullptr, &target, mCallbacks.get(), &mStub, false);
  ASSERT_EQ(connect(channel, peer.port()), 0);
  runUntilBarrier();
  EXPECT_EQ(mStub.barriers, 1);
  // A reset may still be read as an end of stream once everything sent has
  // arrived; then the server's reply decides. A 426 is never a success.
  EXPECT_EQ(finished(target, 426), host::kFileReadError);
}

TEST_F(DataChannelTest, ClearBytesOnAProtectedConnectionAreRefused) {
  LoopbackPeer peer(LoopbackPeer::Action::kSendThenClose, "not encrypted");
  DownloadTarget target(path("clear"));
  auto* channel = newChannel<PasvGetFileDataChannel>();
  // The last argument asks for a protected connection while connect() leaves TLS off, so the
  // peer's bytes arrive in clear. They must count as a network failure and must not reach the
  // disk, even though the server replies 226.
  channel->setup("remote.bin", nullptr, &target, mCallbacks.get(), &mStub, true);
  ASSERT_EQ(connect(channel, peer.port()), 0);
  runUntilBarrier();
  EXPECT_EQ(mStub.barriers, 1);
  EXPECT_TRUE(target.outcome().networkFailed);
  EXPECT_FALSE(exists(path("clear")));
  EXPECT_EQ(finished(target, 226), host::kFileReadError);
}

// A channel whose connect fails still owes its owner one barrier and an ended outcome; an owner
// waiting for the barrier would otherwise hang. No reactor run is needed, since both are there
// when connect() returns.
TEST_F(DataChannelTest, FailedConnectStillReportsOneBarrierAndTouchesNothing) {
  const uint16_t port = kestrel::test::closedPort();
  {
    DownloadTarget target(path("never"));
    auto* channel = newChannel<PasvGetFileDataChannel>();
    channel->setup("remote.bin", nullptr, &target, mCallbacks.get(), &mStub, false);
    EXPECT_EQ(connect(channel, port), -1);
    EXPECT_EQ(mStub.barriers, 1);
    EXPECT_TRUE(target.outcome().ended);
    EXPECT_FALSE(target.outcome().completed);
    EXPECT_FALSE(exists(path("never")));
  }
  {
    DirEntryList entries;
    DataOutcome outcome;
    auto* channel = newChannel<PasvDirDataChannel>();
    channel->setup(&entries, &mStub, false, &outcome);
    EXPECT_EQ(connect(channel, port), -1);
    // The fixture's stub counts on from the download above, so two means one barrier from each
    // channel.
    EXPECT_EQ(mStub.barriers, 2);
    EXPECT_TRUE(outcome.ended);
    EXPECT_TRUE(entries.empty());
  }
}

TEST_F(DataChannelTest, SilentDataConnectionEndsAsFailed) {
  // Both limits, 5 s and 300 ms, lie below the 10 s the loop may run, so a barrier has to come
  // from the channel giving up on the peer, which holds the connection without sending.
  ftp_limits::setForTests(ACE_Time_Value(5), ACE_Time_Value(0, 300000));
  LoopbackPeer peer(LoopbackPeer::Action::kHold);
  DownloadTarget target(path("silent"));
  auto* channel = newChannel<PasvGetFileDataChannel>();
  channel->setup("remote.bin", nullptr, &target, mCallbacks.get(), &mStub, false);
  ASSERT_EQ(connect(channel, peer.port()), 0);
  runUntilBarrier(10);
  EXPECT_EQ(mStub.barriers, 1);
  EXPECT_TRUE(target.outcome().networkFailed);
  EXPECT_EQ(finished(target, 226), host::kFileReadError);
}

std::string manyFileLines(int count, bool numberedSizes) {
  std::string text;
  for (int i = 0; i < count; ++i)
    text += "-rw-r--r-- 1 o g " + (numberedSizes ? std::to_string(i) : std::string("1")) + " Jan  1  2020 file" +
            std::to_string(i) + "\r\n";
  return text;
}

// Each case sends one listing, and its `check` judges entries and outcome together, because what
// the list may hold depends on whether the data arrived whole.
TEST_F(DataChannelTest, ListingIsParsedOnlyWhenItArrivedWhole) {
  struct ListingCase {
    const char* name;
    std::string listing;
    LoopbackPeer::Action action;
    std::function<void(const DirEntryList&, const DataOutcome&)> check;
  };
  const ListingCase cases[] = {
      {"whole, two lines",
       "-rw-r--r--    1 1001     1001     5368709120 Dec 20 22:42 big5g.bin\r\n"
       "drwxr-xr-x    2 1001     1001         4096 Dec 20 22:42 sub\r\n",
       LoopbackPeer::Action::kSendThenClose,
       [](const DirEntryList& entries, const DataOutcome& outcome) {
         EXPECT_TRUE(outcome.completed);
         // ASSERT leaves just this lambda, which is enough to keep front() and back() away from an
         // empty list.
         ASSERT_EQ(entries.size(), 2u);
         // Larger than 32 bits can hold, so a size cut to its low half would read 1073741824.
         EXPECT_EQ(entries.front().mSize, 5368709120ULL);
         EXPECT_EQ(entries.back().mName, "sub");
       }},
      // Many receives, lines cut between them, the last line without its line
      // feed: every line is parsed once.
      {"many receives, last line unterminated",
       manyFileLines(30000, true) + "drwxr-xr-x 2 o g 4096 Jan  1  2020 last",
       LoopbackPeer::Action::kSendThenClose,
       [](const DirEntryList& entries, const DataOutcome& outcome) {
         EXPECT_TRUE(outcome.completed);
         ASSERT_EQ(entries.size(), 30001u);
         size_t i = 0;
         for (auto it = entries.begin(); i < 30000; ++it, ++i) {
           if (it->mName != "file" + std::to_string(i) || it->mSize != i) {
             ADD_FAILURE() << "entry " << i << " is " << it->mName << " of " << it->mSize << " bytes";
             // One report is enough: after a lost line the remaining entries would all be off by
             // one.
             break;
           }
         }
         EXPECT_EQ(entries.back().mName, "last");
         EXPECT_EQ(entries.back().mAttributes, host::kAttrDirectory);
       }},
      // Cut off by a reset: no partial directory is shown.
      {"cut off by a reset", manyFileLines(20000, false), LoopbackPeer::Action::kSendThenReset,
       [](const DirEntryList& entries, const DataOutcome& outcome) {
         // A reset may be read as a normal end once the data is in, so either outcome is accepted,
         // but the list must match it: empty when incomplete, all 20000 entries when complete.
         EXPECT_EQ(entries.empty(), !outcome.completed);
         if (outcome.completed) {
           EXPECT_EQ(entries.size(), 20000u);
         }
       }},
  };
  for (const ListingCase& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingStub stub;
    LoopbackPeer peer(c.action, c.listing);
    DirEntryList entries;
    DataOutcome outcome;
    auto* channel = newChannel<PasvDirDataChannel>();
    channel->setup(&entries, &stub, false, &outcome);
    ASSERT_EQ(connect(channel, peer.port()), 0);
    runUntilBarrier();
    EXPECT_EQ(stub.barriers, 1);
    c.check(entries, outcome);
  }
}

// An endless line must not grow the host's memory: the listing fails with
// a line in the log, and no part of it is shown.
TEST_F(DataChannelTest, ListingWithALineOverTheBoundFailsWithALogLine) {
  CTCLog::setHostCallback(captureHostLog, 1);
  hostLogLines().clear();
  std::string listing = "-rw-r--r-- 1 o g 1 Jan  1  2020 first\r\n";
  // 1 MiB without a line feed, far beyond the bound of 16384 bytes. The valid line before it must
  // not show up either, since the listing fails as a whole.
  listing += std::string(1024 * 1024, 'x');
  LoopbackPeer peer(LoopbackPeer::Action::kSendThenClose, listing);
  DirEntryList entries;
  DataOutcome outcome;
  auto* channel = newChannel<PasvDirDataChannel>();
  channel->setup(&entries, &mStub, false, &outcome);
  ASSERT_EQ(connect(channel, peer.port()), 0);
  runUntilBarrier();
  // Ends the capture before the checks; the lines collected so far are what hostLogContains()
  // searches.
  CTCLog::setHostCallback(nullptr, 0);
  EXPECT_EQ(mStub.barriers, 1);
  EXPECT_FALSE(outcome.completed);
  EXPECT_TRUE(outcome.networkFailed);
  EXPECT_TRUE(entries.empty());
  EXPECT_TRUE(hostLogContains("PasvDirDataChannel: the listing has a line longer than 16384 bytes"));
}

// The end of the connection tells the server that the file is complete, so even the empty file has
// to be followed by a close, which sawEnd() confirms.
TEST_F(DataChannelTest, UploadSendsTheWholeFileThenClosesTheConnection) {
  for (size_t size : {size_t(0), size_t(1), size_t(16384), size_t(16385), size_t(32768),
                      size_t(3 * 1024 * 1024 + 7)}) {
    SCOPED_TRACE("size " + std::to_string(size));
    RecordingStub stub;
    gProgress.clear();
    const std::string content = randomBytes(size);
    const std::string local = path("up-" + std::to_string(size));
    std::ofstream(local, std::ios::binary) << content;
    LoopbackPeer peer(LoopbackPeer::Action::kReceiveAll);
    UploadSource source(local);
    ASSERT_TRUE(source.open());
    auto* channel = newChannel<PasvPutFileDataChannel>();
    channel->setup("remote.bin", &source, mCallbacks.get(), &stub, false);
    ASSERT_EQ(connect(channel, peer.port()), 0);
    // Connecting alone sends nothing; this call releases the data, as the next test shows.
    channel->startSending();
    runUntilBarrier();
    // The barrier says that the channel is done, not that the peer has read what is still on its
    // way, so wait before looking at what it received.
    ASSERT_TRUE(peer.waitDone());
    EXPECT_TRUE(peer.sawEnd());
    EXPECT_EQ(peer.received(), content);
    EXPECT_EQ(stub.barriers, 1);
    EXPECT_TRUE(stub.aborts.empty());
    EXPECT_TRUE(source.outcome().completed);
    EXPECT_EQ(source.outcome().bytes, size);
    EXPECT_EQ(finished(source, 226), host::kFileOk);
    ASSERT_FALSE(gProgress.empty());
    for (const ProgressCall& call : gProgress) EXPECT_LE(call.percent, 99);
    EXPECT_EQ(gProgress.back().source, local);
    EXPECT_EQ(gProgress.back().target, "remote.bin");
  }
}

TEST_F(DataChannelTest, UploadSendsNothingBeforeStartSending) {
  const std::string local = path("wait");
  std::ofstream(local, std::ios::binary) << randomBytes(50000);
  LoopbackPeer peer(LoopbackPeer::Action::kReceiveAll);
  UploadSource source(local);
  ASSERT_TRUE(source.open());
  auto* channel = newChannel<PasvPutFileDataChannel>();
  channel->setup("remote.bin", &source, mCallbacks.get(), &mStub, false);
  ASSERT_EQ(connect(channel, peer.port()), 0);
  runUntilBarrier(1);  // the connection is writable all this time
  // No barrier ends the first run, so it lasts its full second, and neither a byte nor a barrier
  // may appear in that time.
  EXPECT_EQ(mStub.barriers, 0);
  EXPECT_EQ(peer.receivedCount(), 0u);
  channel->startSending();
  runUntilBarrier();
  ASSERT_TRUE(peer.waitDone());
  EXPECT_EQ(peer.receivedCount(), 50000u);
  EXPECT_EQ(mStub.barriers, 1);
}

TEST_F(DataChannelTest, UploadFromAFileThatShrankStillClosesTheConnection) {
  const std::string local = path("shrinking");
  std::ofstream(local, std::ios::binary) << randomBytes(100000);
  UploadSource source(local);
  ASSERT_TRUE(source.open());
  // The file shrinks after open(), when its 100000 bytes may already be known to the source. The
  // upload has to stop at the real end, byte 20000, instead of waiting for the remaining 80000.
  ASSERT_EQ(truncate(local.c_str(), 20000), 0);
  LoopbackPeer peer(LoopbackPeer::Action::kReceiveAll);
  auto* channel = newChannel<PasvPutFileDataChannel>();
  channel->setup("remote.bin", &source, mCallbacks.get(), &mStub, false);
  ASSERT_EQ(connect(channel, peer.port()), 0);
  channel->startSending();
  runUntilBarrier();
  ASSERT_TRUE(peer.waitDone());
  EXPECT_TRUE(peer.sawEnd());
  EXPECT_EQ(peer.receivedCount(), 20000u);
  EXPECT_EQ(mStub.barriers, 1);
  // The shorter file still counts as sent, since its content reached the server and the server
  // confirmed it.
  EXPECT_EQ(finished(source, 226), host::kFileOk);
}

TEST_F(DataChannelTest, UploadCancelledAtTheFirstReportAbortsWithFiveOnce) {
  const std::string local = path("cancel-up");
  std::ofstream(local, std::ios::binary) << randomBytes(4 * 1024 * 1024);
  LoopbackPeer peer(LoopbackPeer::Action::kReceiveAll);
  UploadSource source(local);
  ASSERT_TRUE(source.open());
  auto* channel = newChannel<PasvPutFileDataChannel>();
  channel->setup("remote.bin", &source, mCallbacks.get(), &mStub, false);
  gCancelAtFirstReport = true;
  ASSERT_EQ(connect(channel, peer.port()), 0);
  channel->startSending();
  runUntilBarrier();
  ASSERT_TRUE(peer.waitDone());
  EXPECT_TRUE(peer.sawEnd());
  EXPECT_EQ(gProgress.size(), 1u);
  // The outcome counts what was really sent: the server received exactly that many bytes before
  // the close, and fewer than the 4 MiB of the file.
  EXPECT_EQ(peer.receivedCount(), source.outcome().bytes);
  EXPECT_LT(peer.receivedCount(), 4u * 1024 * 1024);
  // A cancelled upload aborts once and still closes the connection and reports its one barrier, so
  // the control channel is not left waiting.
  EXPECT_EQ(mStub.aborts, std::vector<int>{host::kFileUserAbort});
  EXPECT_EQ(mStub.barriers, 1);
  EXPECT_EQ(finished(source, 226), host::kFileUserAbort);
}

TEST_F(DataChannelTest, UploadToAServerThatClosesEarlyIsAWriteError) {
  const std::string local = path("early-close");
  // 32 MiB is meant to exceed what the socket buffers take in, so the channel is still sending
  // when the peer closes after 16384 bytes. A small file could vanish into the buffers and look
  // sent.
  std::ofstream(local, std::ios::binary) << randomBytes(32 * 1024 * 1024);
  LoopbackPeer peer(LoopbackPeer::Action::kReceiveThenClose, std::string(), 16384);
  UploadSource source(local);
  ASSERT_TRUE(source.open());
  auto* channel = newChannel<PasvPutFileDataChannel>();
  channel->setup("remote.bin", &source, mCallbacks.get(), &mStub, false);
  ASSERT_EQ(connect(channel, peer.port()), 0);
  channel->startSending();
  runUntilBarrier();
  EXPECT_EQ(mStub.barriers, 1);
  EXPECT_TRUE(source.outcome().networkFailed);
  EXPECT_FALSE(source.outcome().completed);
  // Even a 226 does not make up for data the connection refused, so the host gets a write error.
  EXPECT_EQ(finished(source, 226), host::kFileWriteError);
}

}  // namespace
