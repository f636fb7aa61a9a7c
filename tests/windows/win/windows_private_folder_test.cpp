// The folder a copy between servers passes through, on Windows: a new one
// in the user's temporary folder at every call, removed with its content.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/private_folder.h"

namespace {

std::string withoutTrailingSeparator(std::string path) {
  while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  return path;
}

TEST(PrivateFolder, EveryCallMakesANewFolderThatGoesWithItsContent) {
  const std::string first = private_folder::create("kestrel-copy-");
  const std::string second = private_folder::create("kestrel-copy-");
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  EXPECT_NE(first, second);
  for (const std::string& folder : {first, second}) {
    EXPECT_TRUE(std::filesystem::is_directory(folder)) << folder;
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << folder;
    EXPECT_EQ(std::filesystem::path(folder).parent_path().string(),
              withoutTrailingSeparator(std::filesystem::temp_directory_path().string()));
  }
  std::ofstream(first + "/copy") << "downloaded";
  std::ofstream(first + "/copy.kestrel-part") << "half";
  private_folder::remove(first);
  private_folder::remove(second);
  EXPECT_FALSE(std::filesystem::exists(first));
  EXPECT_FALSE(std::filesystem::exists(second));
}

}  // namespace
