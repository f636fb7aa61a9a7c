// A throw-away profile for one test: the connections files (written by the
// plugin's own writer, so passwords are stored protected), the environment
// that points the plugin at them, and a folder for local files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "connections/ConnectionType.h"
#include "tests/support/file_contents.h"
#include "tests/support/temp_dir.h"

namespace kestrel::robust {

struct ProfileConnection {
  std::string name;
  uint16_t port;
  ConnectionType type = NONE;
  std::string user = "u";
  std::string password = "pw";
  std::string host = "127.0.0.1";
};

class TestProfile {
 public:
  // Creates the folders, writes the user's connections file and sets
  // TOTALCMD, USERPROFILE, HOME and XDG_CONFIG_HOME to folders of the
  // profile (so nothing the plugin writes lands outside it); unsets DISPLAY
  // and WAYLAND_DISPLAY, so the certificate question comes as a yes/no
  // request. Throws std::runtime_error when the file cannot be written.
  explicit TestProfile(const std::vector<ProfileConnection>& connections);
  // Removes every folder of the profile (with the TempDir).
  ~TestProfile() = default;
  TestProfile(const TestProfile&) = delete;
  TestProfile& operator=(const TestProfile&) = delete;

  // Root of everything the profile holds.
  const std::string& root() const { return mRoot; }
  // A path in the profile's local-files folder.
  std::string local(const std::string& name) const { return mRoot + "/local/" + name; }

 private:
  test::TempDir mTemp{"kestrel-robust"};
  std::string mRoot = mTemp.path();
};

using test::readFile;
using test::writeFile;
bool fileExists(const std::string& path);
inline std::string patterned(size_t size) { return test::patterned(size, 7); }

}  // namespace kestrel::robust
