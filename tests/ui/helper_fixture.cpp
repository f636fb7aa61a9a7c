/*
 * Gives each test a temporary directory and an environment that names no display, which useHelper
 * then changes for tests that start a script. These variables and the prompt flag belong to the
 * whole process, so TearDown resets them for the next test.
 */
#include "tests/ui/helper_fixture.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "base/CTCCallbacks.h"
#include "tests/ui/host_capture.h"

namespace kestrel::test {

void NoDisplayTest::SetUp() {
  mTemp = std::make_unique<TempDir>("kestrel-nodisplay");
  mDirectory = mTemp->path();
  HostCapture::install();
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("KESTREL_DIALOG");
}

void NoDisplayTest::TearDown() {
  CTCCallbacks::setMayPrompt(true);
  unsetenv("KESTREL_DIALOG");
  unsetenv("DISPLAY");
  mTemp.reset();
}

std::string NoDisplayTest::fakeHelper(const std::string& name, const std::string& body) const {
  std::string path = mDirectory + "/" + name;
  // The temporary stream closes at the end of this statement, so the script is complete before
  // anything runs it.
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  chmod(path.c_str(), 0755);
  return path;
}

void NoDisplayTest::useHelper(const std::string& path) {
  setenv("DISPLAY", ":4242", 1);
  setenv("KESTREL_DIALOG", path.c_str(), 1);
}

bool anyContains(const std::vector<std::string>& texts, const std::string& part) {
  for (const auto& t : texts)
    if (t.find(part) != std::string::npos) return true;
  return false;
}

}  // namespace kestrel::test
