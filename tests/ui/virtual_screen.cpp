#include "tests/ui/virtual_screen.h"

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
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

int spawn(const std::vector<std::string>& argv, int keepFd = -1) {
  pid_t pid = fork();
  if (pid == 0) {
    if (keepFd >= 0) fcntl(keepFd, F_SETFD, 0);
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

// Generous: the states come quickly on an idle machine, and a busy one must
// not turn a slow window into a failure.
constexpr int kStateSeconds = 60;

std::string firstWord(const std::string& text) {
  std::istringstream in(text);
  std::string word;
  in >> word;
  return word;
}

// What the client's threads do: how often they have given up the processor
// so far, and whether all of them sleep now with no work due soon.
struct ClientActivity {
  long switches = 0;
  bool asleep = false;
  bool gone = false;
};

// A toolkit runs its own timers too: a button pressed from the keyboard
// shows itself pressed for a quarter of a second before it acts. The main
// thread waiting in poll(2) names the time until its next timer; a client
// is idle only when none is due that soon (a blinking caret waits longer).
bool mainLoopWaitsLong(int pid) {
  std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  std::string fds, count, timeout;
  syscall >> number >> fds >> count >> timeout;
  if (number != 7) return false;  // not in poll(2) (its number on x86-64)
  const int milliseconds = static_cast<int>(std::stoul(timeout, nullptr, 16));
  return milliseconds < 0 || milliseconds >= 300;
}

ClientActivity activityOf(int pid) {
  ClientActivity activity;
  std::error_code error;
  std::filesystem::directory_iterator tasks("/proc/" + std::to_string(pid) + "/task", error);
  if (pid <= 0 || error) {
    activity.gone = true;
    return activity;
  }
  activity.asleep = mainLoopWaitsLong(pid);
  for (const auto& task : tasks) {
    std::ifstream status(task.path() / "status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("State:", 0) == 0 && line.find('S', 6) == std::string::npos) activity.asleep = false;
      if (line.find("ctxt_switches:") != std::string::npos) activity.switches += std::atol(line.c_str() + line.find(':') + 1);
    }
  }
  return activity;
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
  if (!programsPresent())
    throw std::runtime_error(
        "Xvfb, openbox, xdotool or ImageMagick is missing; install them with: bash scripts/install-deps.sh");
  // Xvfb picks a free display itself and names it once it accepts clients,
  // so screen tests running side by side never share one.
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("no pipe for Xvfb");
  int pid = spawn({"Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                   "-noreset"},
                  ready[1]);
  close(ready[1]);
  std::string number;
  pollfd readable{ready[0], POLLIN, 0};
  char c;
  while (poll(&readable, 1, 60000) == 1 && read(ready[0], &c, 1) == 1 && c != '\n') number += c;
  close(ready[0]);
  if (number.empty() || !alive(pid)) {
    stop(pid);
    throw std::runtime_error("Xvfb did not start");
  }
  mServerPid = pid;
  mDisplay = ":" + number;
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

// Visible is not enough to drive a window: the window manager frames and
// places it, and the toolkit may still resize it once it learns the frame's
// size. Keys and clicks wait until it is managed and has kept one geometry
// for a few looks in a row.
std::string VirtualScreen::waitForWindow(const std::string& titleRegex, int seconds) const {
  std::string id;
  WindowGeometry last;
  int sameLooks = 0;
  waitFor(
      [&] {
        std::istringstream found(runShell("xdotool search --onlyvisible --name " + shellQuote(titleRegex) + " 2>/dev/null").output);
        std::string now;
        if (!(found >> now)) return false;
        if (now != id) sameLooks = 0;
        id = now;
        if (runShell("xprop -id " + id + " _NET_FRAME_EXTENTS 2>/dev/null").output.find(" = ") == std::string::npos) return false;
        WindowGeometry g = geometry(id);
        sameLooks = g.width > 0 && g.x == last.x && g.y == last.y && g.width == last.width && g.height == last.height
                        ? sameLooks + 1
                        : 0;
        last = g;
        return sameLooks >= 3;
      },
      seconds);
  return sameLooks >= 3 ? id : "";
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

// Keys and clicks need no pacing after this: the X server queues the input
// for the client in the order it was sent, and the client handles it in that
// order. What decides where input goes is the focus, so that is waited for.
bool VirtualScreen::activate(const std::string& window) const {
  mInputPid = std::atoi(runShell("xprop -id " + window + " _NET_WM_PID 2>/dev/null | sed -n 's/.* = //p'").output.c_str());
  return waitFor(
      [&] {
        // --sync waits without end for a window that never becomes active.
        run("timeout 10 xdotool windowactivate --sync " + window);
        run("timeout 10 xdotool windowfocus --sync " + window);
        return firstWord(runShell("xdotool getactivewindow 2>/dev/null").output) == window &&
               firstWord(runShell("xdotool getwindowfocus 2>/dev/null").output) == window;
      },
      kStateSeconds);
}

void VirtualScreen::key(const std::string& keys) const {
  sendInput("xdotool key --delay 60 " + keys);
}

void VirtualScreen::type(const std::string& text) const { sendInput("xdotool type --delay 40 -- " + shellQuote(text)); }

// The X server queues input for the client in the order it was sent, but
// what the client does with a key can change where the next one goes (a new
// record, a button's action). Once xdotool is done the input sits in the
// client's socket, so the client has handled it when it has woken up since
// and all its threads sleep again with nothing more to do.
void VirtualScreen::sendInput(const std::string& command) const {
  const int pid = mInputPid;
  const ClientActivity before = activityOf(pid);
  run(command);
  if (pid <= 0) return;
  ClientActivity last = before;
  int quietLooks = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kStateSeconds);
  while (std::chrono::steady_clock::now() < deadline) {
    const ClientActivity now = activityOf(pid);
    if (now.gone) return;
    quietLooks = now.asleep && now.switches > before.switches && now.switches == last.switches ? quietLooks + 1 : 0;
    if (quietLooks >= 3) return;
    last = now;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The press goes where the pointer is once the server has moved it, so the
// click waits for the pointer to be there. (xdotool's own --sync waits for a
// motion event, and there is none when the pointer is already there.)
bool VirtualScreen::click(int x, int y) const {
  const std::string at = "x:" + std::to_string(x) + " y:" + std::to_string(y) + " ";
  bool there = waitFor(
      [&] {
        run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y));
        return runShell("xdotool getmouselocation 2>/dev/null").output.rfind(at, 0) == 0;
      },
      kStateSeconds);
  if (there) sendInput("xdotool click 1");
  return there;
}

bool VirtualScreen::closeBox(const std::string& window) const {
  if (!activate(window)) return false;
  key("alt+F4");
  return true;  // openbox's Close: WM_DELETE_WINDOW, like the title bar's box
}

void VirtualScreen::killWindows(const std::string& titleRegex) const {
  run("xdotool search --name " + shellQuote(titleRegex) + " windowkill");
}

void VirtualScreen::screenshot(const std::string& pngPath) const { run("import -window root " + shellQuote(pngPath)); }

}  // namespace kestrel::test
