// kestrel_bench_host: drives kestrel.wfx through its exports the way a file
// manager does, with nothing of its own in the way (no progress bar, no
// listing printout), so that the figures are the plugin's cost.
//
//   kestrel_bench_host PLUGIN get  /CONN/remote/file LOCAL_FILE
//   kestrel_bench_host PLUGIN put  LOCAL_FILE /CONN/remote/file
//   kestrel_bench_host PLUGIN list /CONN/remote/dir
//   kestrel_bench_host PLUGIN many /CONN/remote/dir LOCAL_DIR
//
// "get" and "many" hand the plugin the remote-file record from a listing, as
// a file manager does; "many" lists the folder once and then downloads every
// file in it, one after another, on the one session. "put" passes the
// overwrite flag, as after the user has confirmed it. Connections come from
// kestrel_connections.xml in $USERPROFILE. The certificate question is
// answered yes: the bench server's certificate is self-signed.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/PluginLibrary.h"
#include "platform/host_abi.h"
#include "platform/host_path.h"

namespace {

int progress(int, char*, char*, int) { return 0; }

void logMessage(int, int type, char* text) {
  // Errors only; the rest is the FTP dialogue, which would cost terminal time.
  if (type == host::kMsgImportantError || std::getenv("KESTREL_BENCH_VERBOSE") != nullptr) std::fprintf(stderr, "plugin: %s\n", text ? text : "");
}

int request(int, int type, char*, char*, char* answer, int maxLength) {
  if (type == host::kRequestMsgYesNo || type == host::kRequestMsgOk || type == host::kRequestMsgOkCancel) return 1;
  if (answer != nullptr && maxLength > 0) answer[0] = '\0';
  return 0;  // a password must come from the connections file
}

std::vector<char> buffer(const std::string& text) {
  std::vector<char> out(host::kMaxPath, '\0');
  std::strncpy(out.data(), text.c_str(), out.size() - 1);
  return out;
}

std::string hostPath(std::string path) {
  for (char& c : path)
    if (c == '/') c = host::kPathSeparator;
  return path;
}

struct Entry {
  std::string name;
  host::RemoteInfo info{};
};

// Walks the find handle of `dir` to its end. False when the listing failed.
bool listFolder(const PluginExports& fs, const std::string& dir, std::vector<Entry>* files, size_t* count) {
  auto name = buffer(hostPath(dir));
  host::FindData record{};
  host::Handle handle = fs.FsFindFirst(name.data(), &record);
  if (handle == host::invalidHandle()) return errno == static_cast<int>(host::kErrorNoMoreFiles);
  size_t n = 0;
  do {
    ++n;
    if (files != nullptr && (record.dwFileAttributes & host::kAttrDirectory) == 0) {
      Entry entry;
      entry.name = record.cFileName;
      entry.info.SizeLow = record.nFileSizeLow;
      entry.info.SizeHigh = record.nFileSizeHigh;
      entry.info.LastWriteTime = record.ftLastWriteTime;
      entry.info.Attr = static_cast<int32_t>(record.dwFileAttributes);
      files->push_back(entry);
    }
  } while (fs.FsFindNext(handle, &record) == 1);
  fs.FsFindClose(handle);
  if (count != nullptr) *count = n;
  return true;
}

int getFile(const PluginExports& fs, const std::string& remote, const std::string& local,
            host::RemoteInfo* info) {
  auto r = buffer(hostPath(remote)), l = buffer(local);
  return fs.FsGetFile(r.data(), l.data(), host::kCopyOverwrite, info);
}

// The remote record of one file, from a listing of its folder.
bool findRecord(const PluginExports& fs, const std::string& remote, host::RemoteInfo* info) {
  const size_t slash = remote.rfind('/');
  std::vector<Entry> files;
  if (slash == std::string::npos || !listFolder(fs, remote.substr(0, slash), &files, nullptr)) return false;
  const std::string name = remote.substr(slash + 1);
  for (const Entry& e : files) {
    if (e.name == name) {
      *info = e.info;
      return true;
    }
  }
  return false;
}

int run(const PluginExports& fs, const std::vector<std::string>& a) {
  const std::string& verb = a[0];
  if (verb == "get" && a.size() == 3) {
    host::RemoteInfo info{};
    if (!findRecord(fs, a[1], &info)) {
      std::fprintf(stderr, "bench host: %s is not in its folder's listing\n", a[1].c_str());
      return 1;
    }
    const int result = getFile(fs, a[1], a[2], &info);
    if (result != host::kFileOk) std::fprintf(stderr, "bench host: get failed with %d\n", result);
    return result == host::kFileOk ? 0 : 1;
  }
  if (verb == "put" && a.size() == 3) {
    auto l = buffer(a[1]), r = buffer(hostPath(a[2]));
    const int result = fs.FsPutFile(l.data(), r.data(), host::kCopyOverwrite);
    if (result != host::kFileOk) std::fprintf(stderr, "bench host: put failed with %d\n", result);
    return result == host::kFileOk ? 0 : 1;
  }
  if (verb == "list" && a.size() == 2) {
    size_t count = 0;
    if (!listFolder(fs, a[1], nullptr, &count)) {
      std::fprintf(stderr, "bench host: listing failed\n");
      return 1;
    }
    std::printf("%zu entries\n", count);
    return 0;
  }
  if (verb == "many" && a.size() == 3) {
    std::vector<Entry> files;
    if (!listFolder(fs, a[1], &files, nullptr) || files.empty()) {
      std::fprintf(stderr, "bench host: listing failed\n");
      return 1;
    }
    for (Entry& e : files) {
      const int result = getFile(fs, a[1] + "/" + e.name, a[2] + "/" + e.name, &e.info);
      if (result != host::kFileOk) {
        std::fprintf(stderr, "bench host: get %s failed with %d\n", e.name.c_str(), result);
        return 1;
      }
    }
    std::printf("%zu files\n", files.size());
    return 0;
  }
  std::fprintf(stderr, "usage: kestrel_bench_host PLUGIN get|put|list|many ARGS\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: kestrel_bench_host PLUGIN get|put|list|many ARGS\n");
    return 2;
  }
  PluginLibrary plugin;
  if (!plugin.load(argv[1])) {
    std::fprintf(stderr, "bench host: %s\n", plugin.error().c_str());
    return 2;
  }
  const PluginExports& fs = plugin.exports();
  fs.FsInit(0, progress, logMessage, request);
  host::DefaultParams params{};
  params.size = sizeof params;
  params.pluginInterfaceVersionHi = 2;
  fs.FsSetDefaultParams(&params);
  const int status = run(fs, std::vector<std::string>(argv + 2, argv + argc));
  // Ends the session the way a file manager does when the user leaves it.
  for (int i = 3; i < argc; ++i) {
    const std::string path = argv[i];
    if (path.size() < 2 || path[0] != '/' || path.find('/', 1) == std::string::npos) continue;
    auto root = buffer(hostPath(path.substr(0, path.find('/', 1))));
    fs.FsDisconnect(root.data());
    break;
  }
  return status;
}
