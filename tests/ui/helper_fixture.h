// A fixture without any display: host callbacks captured, DISPLAY unset, and
// stand-in helpers written as shell scripts into a private directory.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace kestrel::test {

class NoDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A stand-in helper: a shell script with that body.
  std::string fakeHelper(const std::string& name, const std::string& body) const;
  // Makes the plugin start `path` as its helper, with a display named (one
  // that is never opened: the stand-ins do not look).
  static void useHelper(const std::string& path);

  std::unique_ptr<TempDir> mTemp;
  std::string mDirectory;
};

bool anyContains(const std::vector<std::string>& texts, const std::string& part);

}  // namespace kestrel::test
