// A directory for one test, removed with everything in it afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrel-test-XXXXXX").string();
    char* made = mkdtemp(&pattern[0]);
    mPath = made ? made : "";
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(mPath, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return mPath; }
  std::string file(const std::string& name) const { return mPath + "/" + name; }
  void write(const std::string& name, const std::string& content) const {
    std::filesystem::create_directories(std::filesystem::path(file(name)).parent_path());
    std::ofstream(file(name)) << content;
  }

 private:
  std::string mPath;
};

// A connections file with one plain record per name.
inline std::string connectionsXml(std::initializer_list<const char*> names, bool global = false) {
  std::string xml = "<?xml version=\"1.0\" ?>\n<connections>\n";
  for (const char* name : names)
    xml += std::string("    <connection session=\"") + name +
           "\" host=\"127.0.0.1\" port=\"21\" username=\"u\" password=\"\" type=\"NONE\" global=\"" +
           (global ? "true" : "false") + "\" />\n";
  return xml + "</connections>\n";
}
