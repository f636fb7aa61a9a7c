// The end-to-end tests' host: build/kestrel.wfx loaded as a file manager
// loads it (tests/support/plugin_under_test.h), with the callbacks recording
// into one process-wide HostRecord, which keeps every progress report.
//
// One LoadedPlugin at a time per process: the callbacks are plain
// functions, so what they record lives in that one HostRecord.
#pragma once

#include <string>
#include <vector>

#include "tests/support/plugin_under_test.h"
#include "tests/support/recording_host.h"

namespace kestrel::e2e {

using LogLine = test::HostLogLine;
using Request = test::HostRequest;
using Progress = test::HostProgress;

// What the callbacks saw since the last clear(), and how they answer.
class HostRecord : public test::HostRecorder {
 public:
  static HostRecord& instance();

 private:
  HostRecord() : HostRecorder(/*keepProgressEntries=*/true) {}
};

// A host path from its parts below the plugin's root, with the host's
// separator: hostPath({}) is the root, hostPath({"A", "d", "f"}) "/A/d/f".
std::string hostPath(const std::vector<std::string>& parts);

// The plugin loaded with its exports resolved. Loading does not call FsInit.
class LoadedPlugin : public test::PluginUnderTest {
 public:
  using PluginUnderTest::PluginUnderTest;

  // FsInit with the callbacks recording into HostRecord::instance(), as the
  // host does at start.
  void start(int pluginNr = 3) { PluginUnderTest::start(pluginNr, HostRecord::instance()); }
};

}  // namespace kestrel::e2e
