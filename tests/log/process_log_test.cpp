// The process log: levels, the host's message types, truncation, markers.
#include <gtest/gtest.h>

#include "tests/plugin/host_log_capture.h"

namespace {

class ProcessLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hostLogLines().clear();
    CTCLog::setHostCallback(captureHostLog, 3);
  }
  void TearDown() override { CTCLog::setHostCallback(nullptr, 0); }
};

TEST_F(ProcessLogTest, LevelsReachTheHostAsTheirMessageTypes) {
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

TEST_F(ProcessLogTest, LongTextsAreCutTo259Characters) {
  getLog().log(std::string(300, 'a'));
  ASSERT_EQ(hostLogLines().size(), 1u);
  EXPECT_EQ(hostLogLines()[0].text, std::string(259, 'a'));
}

TEST_F(ProcessLogTest, MarkersEndMessagesAndUnmarkedTextStartsTheNext) {
  getLog() << "a" << endLog;
  getLog() << "b" << endLog;
  getLog() << "c";
  getLog() << "d" << 42 << endDisconnect;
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
  deleteLog();
  getLog() << "new" << endLog;
  EXPECT_EQ(hostLogLines(), (std::vector<HostLogLine>{{host::kMsgDetails, "new"}}));
}

}  // namespace
