/*
 * Runs one typed command at a time against the plugin, in the role of a file manager. run() sorts
 * the arguments into plugin paths and local text, opens typed addresses, and hands over to one
 * method per command. Most of these put the plugin call between a start and an end status for the
 * folder concerned, then turn the numeric result into a bool and a message on stderr. The files of
 * listed folders stay in mListedFiles, so that a later get can pass on size and time; commands
 * that may change a folder drop the entries they could make stale.
 */
#include "host/CommandRunner.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "host/host_callbacks.h"
#include "host/display_text.h"
#include "host/listing_format.h"
#include "host/plugin_text.h"
#include "host/terminal.h"
#include "platform/host_path.h"
#include "platform/last_error.h"

namespace {

// The host's status operation numbers.
constexpr int kOpList = 1;
constexpr int kOpGetSingle = 2;
constexpr int kOpPutSingle = 4;
constexpr int kOpRenMovSingle = 6;
constexpr int kOpDelete = 8;
constexpr int kOpMkDir = 10;
constexpr int kOpExec = 11;

// The plugin's root entry that opens an address.
constexpr const char kQuickConnectEntry[] = "Quick connect";

// The directory a path lies in, with a trailing separator, as the host
// passes it to FsStatusInfo.
std::string parentWithSeparator(const std::string& hostPath) {
  // With "/" as the separator, "/A/dir/f.txt" gives "/A/dir/", while "/A" has its only separator
  // at position 0 and gives the root.
  size_t slash = hostPath.find_last_of(host::kPathSeparator);
  if (slash == std::string::npos || slash == 0) return host::kRootPath;
  return hostPath.substr(0, slash + 1);
}

// The folder a path lies in, as FsFindFirst takes it ("/A/dir"); "" for a
// connection itself, whose parent is the plugin's root.
std::string folderOf(const std::string& hostPath) {
  const size_t slash = hostPath.find_last_of(host::kPathSeparator);
  if (slash == std::string::npos || slash == 0) return std::string();
  return hostPath.substr(0, slash);
}

host::RemoteInfo remoteInfoOf(const host::FindData& record) {
  host::RemoteInfo info{};
  info.SizeLow = record.nFileSizeLow;
  info.SizeHigh = record.nFileSizeHigh;
  info.LastWriteTime = record.ftLastWriteTime;
  info.Attr = static_cast<int32_t>(record.dwFileAttributes);
  return info;
}

// The host's text is UTF-8 on every system: the path is read and written
// as such (a Windows path is not in the ANSI code page here).
std::string absoluteLocal(const std::string& local) {
  std::error_code error;
  std::filesystem::path path = std::filesystem::absolute(std::filesystem::u8path(local), error);
  // The file need not exist yet, as a download target usually does not. If no absolute path can be
  // formed, the text goes on as it was typed.
  return error ? local : path.u8string();
}

// Returns false in every case, so a caller can report and return in one statement.
bool fail(const std::string& command, const std::string& message) {
  callbacks::finishProgress();
  terminal::print(stderr, "kestrel: %s: %s\n", display::shown(command, terminal::errorIsTerminal()).c_str(),
               display::shown(message, terminal::errorIsTerminal()).c_str());
  return false;
}

// For plugin calls that answer 1 for success. File transfers and moves use the opposite
// convention, 0 for success and 1 for an existing target, and must go through fileResult()
// instead.
bool boolResult(const std::string& command, int result) {
  if (result == 1) return true;
  return fail(command, "failed (result " + std::to_string(result) + ")");
}

// Progress is finished here as well as in fail(), because a successful transfer never gets there.
// Results 1 and 7 have messages of their own since the user can answer them with an option.
bool fileResult(const std::string& command, int result) {
  callbacks::finishProgress();
  if (result == 0) return true;
  if (result == 1) return fail(command, "exists (result " + fileResultText(result) + "); use --overwrite");
  if (result == 7)
    return fail(command, "exists and is shorter (result " + fileResultText(result) + "); use --resume or --overwrite");
  return fail(command, "failed with result " + fileResultText(result));
}

}  // namespace

std::string fileResultText(int result) {
  // The position in the table is the result number, so the order must not change: 3 gives "3 (read
  // error)". Negative numbers and those above 7 read "unknown".
  static const char* const kNames[] = {"ok",        "target exists", "not found",     "read error",
                                       "write error", "user abort",  "not supported", "exists, resume allowed"};
  const char* name = result >= 0 && result <= 7 ? kNames[result] : "unknown";
  return std::to_string(result) + " (" + name + ")";
}

bool isConnectionAddress(const std::string& typed) {
  const size_t colon = typed.find("://");
  if (colon == std::string::npos) return false;
  std::string scheme = typed.substr(0, colon);
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme == "ftp" || scheme == "ftps" || scheme == "ftpes";
}

std::string toHostPath(const std::string& typed) {
  // A missing leading slash is added, so "A/dir" and "/A/dir" name the same place and an empty
  // argument means the plugin's root.
  std::string path = typed.empty() || typed[0] != '/' ? "/" + typed : typed;
  for (char& c : path)
    if (c == '/') c = host::kPathSeparator;
  return path;
}

void CommandRunner::status(const std::string& directory, int startEnd, int operation) {
  mCalls.status(directory, startEnd, operation);
}

bool CommandRunner::run(const Command& command, bool overwrite) {
  terminal::clearInterrupt();
  const auto& a = command.args;
  const bool force = overwrite || command.overwrite;
  // Which arguments are the plugin's paths; the others are local files or a verb.
  const bool secondIsPath = command.name == "put" || command.name == "mv";
  const bool firstIsPath = command.name != "put";
  // The command must arrive with at least one argument, and put and mv with two, as they are
  // indexed without a look at the count. For the other commands a missing second argument becomes
  // an empty string.
  std::string first = firstIsPath ? std::string() : a[0], second = a.size() > 1 && !secondIsPath ? a[1] : std::string();
  if (firstIsPath && !pluginPath(a[0], first)) return false;
  if (secondIsPath && !pluginPath(a[1], second)) return false;
  if (command.name == "ls") return list(first);
  // Resuming wins over overwriting: the host's flags carry both, and the
  // plugin downloads whole what it cannot resume.
  const int copyFlags = command.resume ? host::kCopyResume : force ? host::kCopyOverwrite : 0;
  if (command.name == "get") return get(first, second, copyFlags);
  if (command.name == "put") return put(first, second, copyFlags);
  if (command.name == "mkdir") return makeDirectory(first);
  if (command.name == "rmdir") return removeDirectory(first);
  if (command.name == "rm") return remove(first);
  if (command.name == "mv") return move(first, second, force);
  if (command.name == "exec") return execute(first, second);
  if (command.name == "disconnect") return disconnect(first);
  if (command.name == "show") return show(first);
  if (command.name == "touch") return touch(first, second);
  return fail(command.name, "unknown command");
}

bool CommandRunner::pluginPath(const std::string& typed, std::string& path) {
  if (!isConnectionAddress(typed)) {
    path = toHostPath(typed);
    return true;
  }
  const std::string entry = std::string(host::kRootPath) + kQuickConnectEntry;
  status(host::kRootPath, 0, kOpExec);
  std::string name = entry;
  // The callbacks get a pointer to the caller's string, valid only for this call. It is withdrawn
  // straight afterwards, so that no later prompt is answered with this address.
  callbacks::answerAddress(&typed);
  const int result = mCalls.execute(name, "open");
  callbacks::answerAddress(nullptr);
  status(host::kRootPath, 1, kOpExec);
  // The address itself is never repeated: it is what the user typed, and
  // the plugin said why it refused it.
  if (result != host::kExecSymlink) return fail("address", "not opened (result " + std::to_string(result) + ")");
  // The plugin has replaced the entry's name with the path of the opened connection; kExecSymlink
  // is the result that says so, which is why any other one counts as a failure above.
  path = name;
  return true;
}

bool CommandRunner::list(const std::string& path) {
  status(path, 0, kOpList);
  host::FindData record{};
  std::string name;
  host::Handle handle = mCalls.findFirst(path, record, name);
  const int lastError = static_cast<int>(host::lastError());  // read at once, as the host's rules say
  bool ok = true;
  if (handle == host::invalidHandle()) {
    // Two errors leave ok true: a switched connection root, which prints a hint, and "no more
    // files", which is an empty listing and prints nothing.
    if (lastError == static_cast<int>(host::kErrorMoreData))
      terminal::print(stdout, "(root of the connection switched: list it again)\n");
    else if (lastError != static_cast<int>(host::kErrorNoMoreFiles))
      ok = fail("ls " + path, "cannot list (last error " + std::to_string(lastError) + ")");
  } else {
    // What was printed is also what a later get in this folder hands the
    // plugin, so the folder need not be listed again.
    FolderFiles files;
    do {
      terminal::print(stdout, "%s\n", listing::line(record, name, terminal::outputIsTerminal()).c_str());
      if (!(record.dwFileAttributes & host::kAttrDirectory)) files[name] = remoteInfoOf(record);
    } while (mCalls.findNext(handle, record, name));
    mCalls.findClose(handle);
    std::string folder = path;
    // The key must have the form folderOf() produces, or listedFile() would miss it: a listing of
    // "/A/dir/" is stored under "/A/dir". The size test keeps the root from becoming empty.
    if (folder.size() > 1 && folder.back() == host::kPathSeparator) folder.pop_back();
    // The plugin's root lists connections, which are no files to copy.
    if (folder != host::kRootPath) mListedFiles[folder] = std::move(files);
  }
  std::fflush(stdout);
  status(path, 1, kOpList);
  return ok;
}

// Finds the size, time and attributes that get() passes to the plugin. A folder not listed so far
// is listed here without printing and remembered, so several gets from one folder cost one
// listing. False is no error: the transfer then runs without these details.
bool CommandRunner::listedFile(const std::string& remote, host::RemoteInfo& info) {
  const std::string folder = folderOf(remote);
  // A connection itself ("/A") is no file.
  if (folder.empty()) return false;
  auto known = mListedFiles.find(folder);
  if (known == mListedFiles.end()) {
    host::FindData record{};
    std::string name;
    host::Handle handle = mCalls.findFirst(folder, record, name);
    // A failed listing is not remembered, so the next get from this folder tries again.
    if (handle == host::invalidHandle()) return false;
    FolderFiles files;
    do {
      if (!(record.dwFileAttributes & host::kAttrDirectory)) files[name] = remoteInfoOf(record);
    } while (mCalls.findNext(handle, record, name));
    mCalls.findClose(handle);
    known = mListedFiles.emplace(folder, std::move(files)).first;
  }
  // The extra 1 skips the separator: for "/A/dir/f.txt" the folder has 6 characters and the name
  // starts at 7.
  auto file = known->second.find(remote.substr(folder.size() + 1));
  if (file == known->second.end()) return false;
  info = file->second;
  return true;
}

bool CommandRunner::get(const std::string& remote, const std::string& local, int flags) {
  const std::string target = absoluteLocal(local);
  // A file manager copies what its panel lists and hands the plugin the
  // listed size, which gives the transfer its percentages.
  host::RemoteInfo info{};
  // Looked up before the start status, so that a listing made for it does not fall inside the get
  // operation.
  const bool listed = listedFile(remote, info);
  status(parentWithSeparator(remote), 0, kOpGetSingle);
  const int result = mCalls.getFile(remote, target, flags, listed ? &info : nullptr);
  status(parentWithSeparator(remote), 1, kOpGetSingle);
  return fileResult("get " + remote, result);
}

bool CommandRunner::put(const std::string& local, const std::string& remote, int flags) {
  const std::string source = absoluteLocal(local);
  status(parentWithSeparator(remote), 0, kOpPutSingle);
  const int result = mCalls.putFile(source, remote, flags);
  // Dropped whatever the result, because an upload that failed part way may still have changed the
  // folder, and a later get would pass on the old size.
  forgetFolder(folderOf(remote));
  status(parentWithSeparator(remote), 1, kOpPutSingle);
  return fileResult("put " + remote, result);
}

bool CommandRunner::makeDirectory(const std::string& path) {
  status(parentWithSeparator(path), 0, kOpMkDir);
  const int result = mCalls.mkDir(path);
  forgetFolder(folderOf(path));
  status(parentWithSeparator(path), 1, kOpMkDir);
  return boolResult("mkdir " + path, result);
}

bool CommandRunner::removeDirectory(const std::string& path) {
  status(parentWithSeparator(path), 0, kOpDelete);
  const int result = mCalls.removeDir(path);
  // The removed folder and those below it may have entries under their own keys, so forgetting the
  // parent alone would not be enough.
  forgetAllFolders();
  status(parentWithSeparator(path), 1, kOpDelete);
  return boolResult("rmdir " + path, result);
}

bool CommandRunner::remove(const std::string& path) {
  status(parentWithSeparator(path), 0, kOpDelete);
  const int result = mCalls.deleteFile(path);
  forgetFolder(folderOf(path));
  status(parentWithSeparator(path), 1, kOpDelete);
  return boolResult("rm " + path, result);
}

bool CommandRunner::move(const std::string& from, const std::string& to, bool overwrite) {
  status(parentWithSeparator(from), 0, kOpRenMovSingle);
  const int result = mCalls.renMov(from, to, true, overwrite, nullptr);
  // A move touches the source's and the target's folder, and a moved directory changes the path of
  // every folder below it, so all entries go.
  forgetAllFolders();
  status(parentWithSeparator(from), 1, kOpRenMovSingle);
  return fileResult("mv " + from, result);
}

bool CommandRunner::execute(const std::string& path, const std::string& verb) {
  status(parentWithSeparator(path), 0, kOpExec);
  // A copy, because the plugin may rewrite the name; the original path is still needed for the end
  // status and the messages.
  std::string name = path;
  const int result = mCalls.execute(name, verb);
  // What a verb changes on the server cannot be told from here, so no remembered listing is kept.
  forgetAllFolders();
  status(parentWithSeparator(path), 1, kOpExec);
  switch (result) {
    case host::kExecOk: return true;
    // The name now holds the place the plugin points to. It is only printed; the user has to go
    // there with a command of their own.
    case host::kExecSymlink:
      terminal::print(stdout, "go to %s\n", display::shown(name, terminal::outputIsTerminal()).c_str());
      return true;
    case host::kExecYourself:
      terminal::print(stdout, "the host is to open %s itself\n", display::shown(path, terminal::outputIsTerminal()).c_str());
      return true;
    default: return fail("exec " + path + " " + verb, "failed (result " + std::to_string(result) + ")");
  }
}

bool CommandRunner::show(const std::string& path) {
  std::string name = path;
  // The plugin answers with one log line per setting: they are the output.
  std::vector<std::string> lines;
  callbacks::captureDetails(&lines);
  const int result = mCalls.execute(name, "show");
  // Capturing must end before this method returns, since the callbacks hold a pointer to its local
  // vector.
  callbacks::captureDetails(nullptr);
  if (result != host::kExecOk) {
    // On failure the lines go to stderr, so stdout carries settings only when the command
    // succeeded.
    for (const std::string& line : lines) terminal::print(stderr, "%s\n", display::shown(line, terminal::errorIsTerminal()).c_str());
    return fail("show " + path, "failed (result " + std::to_string(result) + ")");
  }
  for (const std::string& line : lines) terminal::print(stdout, "%s\n", display::shown(line, terminal::outputIsTerminal()).c_str());
  return true;
}

namespace {
// "2026-12-01T10:19:00" (UTC, a trailing "Z" allowed) as a file time.
bool readUtcTime(const std::string& text, uint64_t& value) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  char zone[2] = {0, 0};
  // Six fields are read without the "Z" and seven with it; fewer mean that the text broke off or
  // has another form.
  const int read = std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%1[Z]", &year, &month, &day, &hour, &minute,
                               &second, zone);
  if ((read != 6 && read != 7) || year < 1601 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 ||
      minute > 59 || second > 59 || hour < 0 || minute < 0 || second < 0)
    return false;
  // Days since 1970-01-01 of the civil date (H. Hinnant's days_from_civil).
  const int64_t y = year - (month <= 2);
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yearOfEra = y - era * 400;
  // For 2026-12-01, month 9 counted from March gives (153 * 9 + 2) / 5 = 275 days before the
  // month. With era 5 and year 26 of it, dayOfEra is 9490 + 6 - 0 + 275 = 9771, and the date lies
  // 20788 days after 1970-01-01.
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  const int64_t days = era * 146097 + dayOfEra - 719468 + 134774;  // + days from 1601 to 1970
  // A file time counts units of 100 ns, ten million to the second. 1601-01-01T00:00:00 gives
  // exactly 0, so the lower limit on the year keeps the sum from being negative when it is cast.
  value = static_cast<uint64_t>((days * 86400 + hour * 3600 + minute * 60 + second) * 10000000LL);
  return true;
}
}  // namespace

bool CommandRunner::touch(const std::string& path, const std::string& time) {
  uint64_t value = 0;
  if (!readUtcTime(time, value)) return fail("touch " + path, "the time is not of the form 2026-12-01T10:19:00 (UTC)");
  host::FileTime written;
  written.dwLowDateTime = static_cast<uint32_t>(value);
  written.dwHighDateTime = static_cast<uint32_t>(value >> 32);
  // The remembered entry holds the old modification time, which a later get would hand to the
  // plugin.
  forgetFolder(folderOf(path));
  const int result = mCalls.setTime(path, written);
  // Tested before boolResult(), which would report -1 as an ordinary failure and hide that the
  // function is missing from the plugin.
  if (result == -1) return fail("touch " + path, "the plugin does not export FsSetTime");
  return boolResult("touch " + path, result);
}

bool CommandRunner::disconnect(const std::string& path) {
  // Entries of all connections are dropped, not just this one's; the only cost is that a later get
  // lists its folder again.
  forgetAllFolders();
  return boolResult("disconnect " + path, mCalls.disconnect(path));
}
