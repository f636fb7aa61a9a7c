// The process log: levels, the host's message types, truncation, markers.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "tests/plugin/host_log_capture.h"

namespace {

// The captured lines outlive a single test, so they are cleared before each one. The callback is
// taken away afterwards, so that later logging does not reach the capture.
class ProcessLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hostLogLines().clear();
    CTCLog::setHostCallback(captureHostLog, 3);
  }
  void TearDown() override { CTCLog::setHostCallback(nullptr, 0); }
};

TEST_F(ProcessLogTest, LevelsReachTheHostAsTheirMessageTypes) {
  // Debug text must not arrive at all, so the expected list starts with "detail". A connect sends
  // two lines, the fixed "CONNECT /" and then its text as a detail.
  getLog().debug("hidden");
  getLog().log("detail");
  getLog().connect("x");
  getLog().disconnect("gone");
  logError("red");
  EXPECT_EQ(hostLogLines(), (std::vector<HostLogLine>{{host::kMsgDetails, "detail"},
                                                      {host::kMsgConnect, "CONNECT /"},
                                                      {host::kMsgDetails, "x"},
                                                      {host::kMsgDisconnect, "gone"},
                                                      {host::kMsgImportantError, "red"}}));
}

// Whether the bytes are well-formed UTF-8 (no cut character, no stray byte).
bool wellFormedUtf8(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    // The top bits of the first byte give the length: 0xE2 >> 4 is 0xE, so three bytes. A
    // continuation byte in first place, such as 0xA9, matches no pattern and gives 0.
    const size_t length =
        lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    // The second condition catches a character cut off at the end of the text, before the loop
    // reads past it.
    if (length == 0 || i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

TEST_F(ProcessLogTest, LongLinesFitTheHostBufferWholeCharactersAndTheirEndKept) {
  const std::string end = ": the listing failed (see the lines above)";
  // Every text is longer than 259 bytes, so each has to be shortened; the last has 1 + 90 * 4 + 42
  // = 403. The short prefixes shift the characters, so that a cut at a fixed offset is likely to
  // fall inside one.
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"ASCII", std::string(300, 'a') + end},
      {"two-byte characters", "Cannot list /A/" + [] {
         std::string s;
         for (int i = 0; i < 200; ++i) s += "\xc3\xa9";  // U+00E9
         return s;
       }() + end},
      {"three-byte characters at odd offsets", "x/" + [] {
         std::string s;
         for (int i = 0; i < 120; ++i) s += "\xe2\x82\xac";  // U+20AC
         return s;
       }() + end},
      {"four-byte characters", "y" + [] {
         std::string s;
         for (int i = 0; i < 90; ++i) s += "\xf0\x9f\x90\x9f";  // U+1F41F
         return s;
       }() + end},
  };
  for (const auto& c : cases) {
    hostLogLines().clear();
    getLog().log(c.text);
    ASSERT_EQ(hostLogLines().size(), 1u) << c.name;
    const std::string& shown = hostLogLines()[0].text;
    EXPECT_LE(shown.size(), 259u) << c.name;
    // A cut that backs off to a whole character loses at most 3 bytes of a four-byte one. Two cuts
    // make 259 - 6 = 253, still above this floor.
    EXPECT_GE(shown.size(), 250u) << c.name << ": no more than a character's bytes given away at each cut";
    EXPECT_TRUE(wellFormedUtf8(shown)) << c.name;
    EXPECT_EQ(shown.compare(0, 10, c.text, 0, 10), 0) << c.name << ": the start is kept";
    EXPECT_EQ(shown.substr(shown.size() - end.size()), end) << c.name;
    EXPECT_NE(shown.find("..."), std::string::npos) << c.name;
  }
  // Exactly 259 bytes pass unchanged.
  hostLogLines().clear();
  getLog().log(std::string(259, 'b'));
  EXPECT_EQ(hostLogLines(), (std::vector<HostLogLine>{{host::kMsgDetails, std::string(259, 'b')}}));
}

TEST_F(ProcessLogTest, LineEndsNeverReachTheHost) {
  // \r\n, \n and a lone \r each end a line, and an end at the close of the text adds no empty
  // line. So "\r\n" gives no line at all, while an empty text gives one empty line.
  const struct {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"220 ready\r\n", {"220 ready"}},
      {"211-Features:\r\n MDTM\r\n211 End\r\n", {"211-Features:", " MDTM", "211 End"}},
      {"a\nb", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"\r\n", {}},
      {"", {""}},
  };
  for (const auto& c : cases) {
    hostLogLines().clear();
    getLog().log(c.text);
    std::vector<HostLogLine> expected;
    for (const auto& line : c.lines) expected.push_back({host::kMsgDetails, line});
    EXPECT_EQ(hostLogLines(), expected) << ::testing::PrintToString(c.text);
  }
  hostLogLines().clear();
  getLog().connect("A\r\n");
  logError("red\n");
  EXPECT_EQ(hostLogLines(), (std::vector<HostLogLine>{{host::kMsgConnect, "CONNECT /"},
                                                      {host::kMsgDetails, "A"},
                                                      {host::kMsgImportantError, "red"}}));
}

TEST_F(ProcessLogTest, MarkersEndMessagesAndUnmarkedTextStartsTheNext) {
  getLog() << "a" << endLog;
  getLog() << "b" << endLog;
  // Text without a marker stays pending, so "c", "d" and 42 become one message whose type comes
  // from the marker that ends it.
  getLog() << "c";
  getLog() << "d" << 42 << endDisconnect;
  // The debug marker must drop its text rather than leave it pending; otherwise "tracing" would
  // turn up in front of "name".
  getLog() << "tracing" << endDebug;
  getLog() << "name" << endConnect;
  EXPECT_EQ(hostLogLines(), (std::vector<HostLogLine>{{host::kMsgDetails, "a"},
                                                      {host::kMsgDetails, "b"},
                                                      {host::kMsgDisconnect, "cd42"},
                                                      {host::kMsgConnect, "CONNECT /"},
                                                      {host::kMsgDetails, "name"}}));
  EXPECT_EQ(getLog().str(), "");
}

TEST_F(ProcessLogTest, WithoutAHostCallbackEverythingIsDropped) {
  CTCLog::setHostCallback(nullptr, 0);
  getLog().log("lost");
  getLog().connect("lost");
  getLog() << "lost" << endLog;
  EXPECT_TRUE(hostLogLines().empty());
}

TEST_F(ProcessLogTest, DeleteLogStartsAFreshLog) {
  getLog() << "pending";
  // Pending text goes away with the old log, but the host callback stays set, since "new" still
  // arrives.
  deleteLog();
  getLog() << "new" << endLog;
  EXPECT_EQ(hostLogLines(), (std::vector<HostLogLine>{{host::kMsgDetails, "new"}}));
}

// A host whose log window takes its time (it waits for its main thread):
// another thread's line still reaches it meanwhile, instead of waiting
// behind the first call.
std::mutex gSlowLock;
std::condition_variable gSlowChanged;
// gSlowLock guards these flags while the threads run; the test reads the last two without it once
// both threads are joined.
bool gFirstInside = false;
bool gOtherArrived = false;
bool gFirstWaitedInVain = false;

void slowHostLog(int, int, char* text) {
  std::unique_lock<std::mutex> lock(gSlowLock);
  if (std::string(text) == "other") {
    gOtherArrived = true;
    gSlowChanged.notify_all();
    return;
  }
  gFirstInside = true;
  gSlowChanged.notify_all();
  // Waiting releases gSlowLock, which lets the other call in. After 10 seconds wait_for returns
  // false, so a log that makes threads queue fails the test instead of hanging it.
  gFirstWaitedInVain = !gSlowChanged.wait_for(lock, std::chrono::seconds(10), [] { return gOtherArrived; });
}

TEST_F(ProcessLogTest, ALineReachesTheHostWhileAnotherThreadsCallIsStillInside) {
  CTCLog::setHostCallback(slowHostLog, 3);
  std::thread first([] {
    // Each thread has its own log object, so the two share only the host callback.
    CTCLog own;
    own.log("first");
  });
  {
    std::unique_lock<std::mutex> lock(gSlowLock);
    // The second thread may start only when the first is inside the callback, or the calls might
    // not overlap. The check is not fatal because returning here would destroy a running thread
    // and end the process.
    EXPECT_TRUE(gSlowChanged.wait_for(lock, std::chrono::seconds(10), [] { return gFirstInside; }));
  }
  std::thread other([] {
    CTCLog own;
    own.log("other");
  });
  other.join();
  first.join();
  EXPECT_TRUE(gOtherArrived);
  // This is the check that decides: with calls made one after another, "other" would still arrive,
  // but only after the first had given up waiting.
  EXPECT_FALSE(gFirstWaitedInVain);
}

}  // namespace
