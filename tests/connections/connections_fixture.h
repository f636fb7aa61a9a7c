// A private directory per test, the plugin's important-error lines, and
// small file helpers for the connections file tests.
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "connections/CConnectionMetadataList.h"
#include "tests/support/temp_dir.h"

class ConnectionsFileTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A path inside this test's directory.
  std::string path(const std::string& name) const { return mDirectory + "/" + name; }

  // A record owned by the fixture, alive until the test ends.
  CConnectionMetadata* record(const std::string& session, const std::string& password, bool global,
                              ConnectionType type = NONE, uint16_t port = 21);
  // Reads the files in order into a fresh list and describes its records.
  std::string loadDescribed(const std::vector<std::string>& paths);


 public:
  // One line per record: session|host|port|user|password|type|global; a
  // port or type text kept as read because it is unusable shows as "!text".
  static std::string describe(const CConnectionMetadataList::Records& records);
  static std::string readFile(const std::string& path);
  static void writeFile(const std::string& path, const std::string& content);
  // The value of the first attribute of that name in the text.
  static std::string attributeIn(const std::string& text, const std::string& name);

  // Important-error lines (type 6) sent to the host since the test started.
  static std::vector<std::string>& errors();

 protected:
  std::unique_ptr<kestrel::test::TempDir> mTemp;
  std::string mDirectory;
  CConnectionMetadataList mOwner;
};

// Runs the body in a forked child; as root the child gives up its rights
// first and runs as "nobody", so permission bits bind it. The body returns
// "" on success or what went wrong, which the caller reports.
std::string runUnprivileged(const std::function<std::string()>& body);
// The identity runUnprivileged's child runs as.
uid_t unprivilegedUid();
gid_t unprivilegedGid();
