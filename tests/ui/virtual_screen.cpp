#include "tests/ui/virtual_screen.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/support/shell_command.h"

namespace kestrel::test {
namespace {

const char* const kPrograms[] = {"Xvfb", "openbox", "xdotool", "import", "xprop", "xwininfo"};

bool programsPresent() {
  for (const char* program : kPrograms)
    if (runShell(std::string("command -v ") + program + " >/dev/null").exitCode != 0) return false;
  return true;
}

int spawn(const std::vector<std::string>& argv) {
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    freopen("/dev/null", "w", stdout);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

bool alive(int pid) { return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0; }

void stop(int& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

template <typename Condition>
bool waitFor(Condition condition, int seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return condition();
}

}  // namespace

VirtualScreen& VirtualScreen::get() {
  static VirtualScreen screen;
  return screen;
}

VirtualScreen::VirtualScreen() {
  if (!programsPresent()) {
    runShell("bash " KESTREL_SOURCE_DIR "/scripts/install-deps.sh >&2");
    if (!programsPresent()) throw std::runtime_error("Xvfb, openbox, xdotool or ImageMagick is missing and could not be installed");
  }
  for (int number = 71; number < 140 && mServerPid < 0; ++number) {
    std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
    std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
    if (std::filesystem::exists(socket) || std::filesystem::exists(lock)) continue;
    std::string display = ":" + std::to_string(number);
    int pid = spawn({"Xvfb", display, "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"});
    if (waitFor([&] { return !alive(pid) || std::filesystem::exists(socket); }, 10) && alive(pid)) {
      mServerPid = pid;
      mDisplay = display;
    } else {
      stop(pid);
    }
  }
  if (mServerPid < 0) throw std::runtime_error("Xvfb did not start on any display from :71 to :139");
  setenv("DISPLAY", mDisplay.c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  mWindowManagerPid = spawn({"openbox"});
  bool managed = waitFor(
      [&] { return runShell("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").output.find("window id") != std::string::npos; },
      10);
  if (!managed) {
    stop(mWindowManagerPid);
    stop(mServerPid);
    throw std::runtime_error("openbox did not take over " + mDisplay);
  }
}

VirtualScreen::~VirtualScreen() {
  stop(mWindowManagerPid);
  stop(mServerPid);
}

void VirtualScreen::run(const std::string& command) const { runShell(command + " >/dev/null 2>&1"); }

std::string VirtualScreen::waitForWindow(const std::string& titleRegex, int seconds) const {
  std::string id;
  waitFor(
      [&] {
        std::istringstream found(runShell("xdotool search --onlyvisible --name " + shellQuote(titleRegex) + " 2>/dev/null").output);
        return static_cast<bool>(found >> id);
      },
      seconds);
  return id;
}

bool VirtualScreen::waitUntilGone(const std::string& titleRegex, int seconds) const {
  return waitFor([&] { return runShell("xdotool search --onlyvisible --name " + shellQuote(titleRegex) + " >/dev/null 2>&1").exitCode != 0; },
                 seconds);
}

// xwininfo, not xdotool: under a reparenting window manager xdotool adds the
// frame's offset to the position a second time.
WindowGeometry VirtualScreen::geometry(const std::string& window) const {
  std::istringstream lines(runShell("xwininfo -id " + window).output);
  WindowGeometry g;
  std::string line;
  auto valueAfter = [&](const char* label, int& value) {
    size_t at = line.find(label);
    if (at != std::string::npos) value = std::atoi(line.c_str() + at + std::strlen(label));
  };
  while (std::getline(lines, line)) {
    valueAfter("Absolute upper-left X:", g.x);
    valueAfter("Absolute upper-left Y:", g.y);
    valueAfter("Width:", g.width);
    valueAfter("Height:", g.height);
  }
  return g;
}

void VirtualScreen::activate(const std::string& window) const {
  run("xdotool windowactivate --sync " + window);
  run("xdotool windowfocus --sync " + window);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

void VirtualScreen::key(const std::string& keys) const {
  run("xdotool key --delay 60 " + keys);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

void VirtualScreen::type(const std::string& text) const {
  run("xdotool type --delay 40 -- " + shellQuote(text));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

void VirtualScreen::click(int x, int y) const {
  // No --sync: it waits for a motion event, and there is none when the
  // pointer is already there.
  run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.1 click 1");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

void VirtualScreen::closeBox(const std::string& window) const {
  activate(window);
  key("alt+F4");  // openbox's Close: WM_DELETE_WINDOW, like the title bar's box
}

void VirtualScreen::killWindows(const std::string& titleRegex) const {
  run("xdotool search --name " + shellQuote(titleRegex) + " windowkill");
}

void VirtualScreen::screenshot(const std::string& pngPath) const { run("import -window root " + shellQuote(pngPath)); }

}  // namespace kestrel::test
