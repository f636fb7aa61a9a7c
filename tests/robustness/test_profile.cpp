/*
 * Lays out a test's profile on disk, then points the process environment at it, so the variables
 * are changed only once the connections file has been written.
 */
#include "tests/robustness/test_profile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "connections/CConnectionMetadata.h"
#include "connections/CConnectionMetadataList.h"

namespace kestrel::robust {

namespace fs = std::filesystem;

TestProfile::TestProfile(const std::vector<ProfileConnection>& connections) {
  // The member initializers have already set mRoot from mTemp. The user folder must exist before
  // the connections file is saved into it.
  for (const char* sub : {"global", "user", "home", "local", "tmp"}) fs::create_directories(mRoot + "/" + sub);

  CConnectionMetadataList list;
  for (const ProfileConnection& c : connections) {
    auto* record = new CConnectionMetadata();
    record->setSession(c.name);
    record->setHost(c.host);
    record->setPort(c.port);
    record->setUsername(c.user);
    record->setPassword(c.password);
    record->setType(c.type);
    list.addConnection(record);
  }
  if (!saveConnections(list.getConnections(), "", mRoot + "/user/kestrel_connections.xml"))
    throw std::runtime_error("cannot write the connections file");
  ::setenv("TOTALCMD", (mRoot + "/global").c_str(), 1);
  ::setenv("USERPROFILE", (mRoot + "/user").c_str(), 1);
  ::setenv("HOME", (mRoot + "/home").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (mRoot + "/home/.config").c_str(), 1);
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
}


bool fileExists(const std::string& path) {
  struct stat info;
  // lstat does not follow links, so a symbolic link whose target is gone still counts as existing.
  return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace kestrel::robust
