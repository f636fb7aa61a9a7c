// Runs the Windows build (build-win/) under Wine 64-bit for the Linux-side
// tests: the command-line host kestrel.exe and the Windows test programs.
//
// All runs share one Wine prefix in the Windows build directory, created on
// first use (under a lock, so parallel tests create it once). A missing
// Windows build is a failure of the test, never a skip.
#pragma once

#include <string>
#include <vector>

namespace kestrel::test {

struct WineRun {
  int exitCode = -1;  // -1 when the program did not exit normally
  std::string out;    // standard output
  std::string err;    // standard error
};

// The Windows build directory (KESTREL_WINDOWS_BUILD_DIR, default
// <source>/build-win).
std::string windowsBuildDir();

// Z:\... for a path of this machine, as Wine maps it.
std::string windowsPath(const std::string& unixPath);

// Throws std::runtime_error when wine64 or the file is missing.
void requireWindowsFile(const std::string& name);

struct WineOptions {
  std::string workDir;                   // the program's current directory
  // NAME=value, Windows paths already; set through cmd, so values and
  // arguments must not hold cmd's special characters (& | < > ^ ").
  std::vector<std::string> environment;
  std::string input;                     // standard input
  std::string display;                   // empty: no DISPLAY (no dialogs)
  int timeoutSeconds = 60;
  // Non-empty: the program runs in a Wine virtual desktop of this size
  // ("1024x768"), which draws the windows' own captions and frames.
  std::string virtualDesktop;
  // The Wine prefix under the Windows build directory. Programs with a
  // display get their own, so that no display-less Wine session is shared.
  std::string prefix = "wine-prefix";
};

// Runs <windowsBuildDir>/<program> with the words of `arguments` (each
// quoted for the shell here; through cmd, a word with a blank arrives with
// its quotes escaped, so the words given with `environment` have none). Standard error of Wine itself is kept out.
WineRun runUnderWine(const std::string& program, const std::vector<std::string>& arguments,
                     const WineOptions& options);

}  // namespace kestrel::test
