#include "tests/windows/wine_host.h"

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/shell_command.h"

namespace kestrel::test {
namespace {

constexpr const char kWine[] = "/usr/lib/wine/wine64";

// Gives an empty string when the file cannot be opened, so output that was never created reads as
// no output.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string prefixDir(const std::string& name) { return windowsBuildDir() + "/" + name; }

// Wine's own chatter and its attempts to fetch Mono and Gecko stay out.
std::string wineEnvironment(const std::string& prefix) {
  // These are words for env, and the trailing blank lets the caller append the command directly.
  return "WINEPREFIX=" + shellQuote(prefixDir(prefix)) + " WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' ";
}

// Made without a display; its Wine session is ended before anyone uses it.
void ensurePrefix(const std::string& prefix) {
  const std::string dir = prefixDir(prefix);
  // A process that waited for the lock finds system.reg and skips the setup. Paths inside the
  // script are quoted twice, once for each shell that reads them.
  const std::string command =
      "flock " + shellQuote(dir + ".lock") + " sh -c " +
      shellQuote("[ -f " + shellQuote(dir + "/system.reg") + " ] || { env -u DISPLAY " + wineEnvironment(prefix) +
                 kWine + " wineboot -i >/dev/null 2>&1; env " + wineEnvironment(prefix) + "/usr/lib/wine/wineserver -w; }");
  // The script ignores wineboot's own status, so the file is what proves success.
  if (std::system(command.c_str()) != 0 || !std::filesystem::exists(dir + "/system.reg"))
    throw std::runtime_error("cannot create the Wine prefix " + dir);
}

}  // namespace

std::string windowsBuildDir() {
  const char* configured = std::getenv("KESTREL_WINDOWS_BUILD_DIR");
  return configured && *configured ? configured : KESTREL_WINDOWS_BUILD_DIR;
}

std::string windowsPath(const std::string& unixPath) {
  // Works on the text alone, so the path need not exist: /tmp/a/../b becomes Z:\tmp\b.
  std::string path = "Z:" + std::filesystem::absolute(unixPath).lexically_normal().string();
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

void requireWindowsFile(const std::string& name) {
  if (!std::filesystem::exists(kWine)) throw std::runtime_error("wine64 is not installed (make windows)");
  if (!std::filesystem::exists(windowsBuildDir() + "/" + name))
    throw std::runtime_error(windowsBuildDir() + "/" + name + " is missing (make windows)");
}

WineRun runUnderWine(const std::string& program, const std::vector<std::string>& arguments,
                     const WineOptions& options) {
  requireWindowsFile(program);
  ensurePrefix(options.prefix);
  const std::string work = options.workDir.empty() ? std::filesystem::temp_directory_path().string() : options.workDir;
  const std::string in = work + "/.wine-stdin", out = work + "/.wine-stdout", err = work + "/.wine-stderr";
  std::ofstream(in, std::ios::binary) << options.input;

  std::string command = "cd " + shellQuote(work) + " && timeout " + std::to_string(options.timeoutSeconds) + " env ";
  command += options.display.empty() ? "-u DISPLAY " : "DISPLAY=" + shellQuote(options.display) + " ";
  command += wineEnvironment(options.prefix);
  if (options.environment.empty() && options.virtualDesktop.empty()) {
    command += std::string(kWine) + " " + shellQuote(windowsBuildDir() + "/" + program);
    for (const std::string& word : arguments) command += " " + shellQuote(word);
  } else {
    // Wine sets USERPROFILE and its kin from its own profile whatever the
    // Linux environment says, so the variables are set by cmd, which then
    // starts the program with them.
    std::string line;
    for (const std::string& variable : options.environment) line += "set " + variable + "&& ";
    if (!options.virtualDesktop.empty()) line += "explorer /desktop=kestrel," + options.virtualDesktop + " ";
    line += windowsPath(windowsBuildDir() + "/" + program);
    // Wine hands cmd its line with every quote escaped (\"), which cmd
    // passes on as it is: a word is quoted only when it must be.
    for (const std::string& word : arguments)
      line += word.find_first_of(" \t") == std::string::npos ? " " + word : " \"" + word + "\"";
    command += std::string(kWine) + " cmd /c " + shellQuote(line);
  }
  command += " <" + shellQuote(in) + " >" + shellQuote(out) + " 2>" + shellQuote(err);

  WineRun run;
  const int raw = std::system(command.c_str());
  run.exitCode = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = slurp(out);
  run.err = slurp(err);
  std::filesystem::remove(in);
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return run;
}

}  // namespace kestrel::test
