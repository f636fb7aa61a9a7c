// The fixtures of the tests that run one session against a ScriptedFtpServer.
//
// ScriptedSessionTest resets the test environment before each test and puts
// the time limits and the progress hook back after it; the connection record
// a session reads lives as long as the test. ScriptedLocalFolderTest adds a
// fresh local folder under GoogleTest's TempDir(), removed with everything
// in it after the test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/ftp/session_test_env.h"
#include "tests/support/scripted_ftp_server.h"
#include "tests/support/temp_dir.h"

namespace kestrel::test {

class ScriptedSessionTest : public ::testing::Test {
 protected:
  void SetUp() override { SessionTestEnv::reset(); }
  void TearDown() override {
    SessionTestEnv::onProgress(nullptr);
    restoreTimeLimits();
  }

  // A session for the server on 127.0.0.1 that logs in as mUser, mPassword.
  std::unique_ptr<FtpSession> sessionFor(const ScriptedFtpServer& server, ConnectionType type = NONE) {
    return sessionAt("127.0.0.1", server.port(), type);
  }
  // The same for a server named `host` (a name, or an address in brackets).
  std::unique_ptr<FtpSession> sessionAt(const std::string& host, uint16_t port, ConnectionType type = NONE) {
    mRecord = makeRecord(host, port, mUser, mPassword, type);
    return makeSession(mRecord.get());
  }
  // sessionFor(server), logged in; a failed login fails the test.
  std::unique_ptr<FtpSession> connected(const ScriptedFtpServer& server) {
    auto session = sessionFor(server);
    EXPECT_EQ(session->connect(), 0) << SessionTestEnv::logText();
    return session;
  }

  std::string mUser = "kestrel";
  std::string mPassword = "pw";
  std::unique_ptr<CConnectionMetadata> mRecord;
};

class ScriptedLocalFolderTest : public ScriptedSessionTest {
 protected:
  void SetUp() override {
    ScriptedSessionTest::SetUp();
    // 0755: a child under another user id must reach the files.
    mFolder = std::make_unique<TempDir>("kestrel-local", 0755);
  }
  void TearDown() override {
    ScriptedSessionTest::TearDown();
    mFolder.reset();
  }

  std::string folder() const { return mFolder->path(); }
  std::string local(const std::string& name) const { return mFolder->file(name); }
  // Every entry of the folder, sorted.
  std::vector<std::string> names() const { return mFolder->names(); }

 private:
  std::unique_ptr<TempDir> mFolder;
};

}  // namespace kestrel::test
