// A virtual display (Xvfb) with a window manager (openbox) for the screen
// tests, and the xdotool and ImageMagick commands that drive and photograph
// it. Started once per test process; missing programs are installed with
// scripts/install-deps.sh. Failing to start is an error, never a skip.
#pragma once

#include <string>

namespace kestrel::test {

struct WindowGeometry {
  int x = 0, y = 0, width = 0, height = 0;  // the client area on the screen
};

class VirtualScreen {
 public:
  // The running screen; DISPLAY names it from then on. Throws
  // std::runtime_error with the reason when it cannot be started.
  static VirtualScreen& get();

  const std::string& display() const { return mDisplay; }

  // The id of a visible window whose title matches the regular expression,
  // once the window manager has placed it and its geometry has settled,
  // waiting up to `seconds`; "" when none appeared.
  std::string waitForWindow(const std::string& titleRegex, int seconds = 60) const;
  // True once no visible window matches, waiting up to `seconds`.
  bool waitUntilGone(const std::string& titleRegex, int seconds = 60) const;
  WindowGeometry geometry(const std::string& window) const;
  // Raises and focuses the window and waits until it is the active window
  // with the keyboard focus, so that keys go to it; false when it never was.
  // Keys, typing and clicks from then on wait until its client handled them.
  bool activate(const std::string& window) const;
  void key(const std::string& keys) const;  // xdotool key names, e.g. "alt+n"
  void type(const std::string& text) const;
  // Clicks once the pointer is at (x, y); false when it never got there.
  bool click(int x, int y) const;
  // Asks the window manager to close the window, as its close box does.
  bool closeBox(const std::string& window) const;
  // Kills the client that owns windows matching the title (cleanup after a failure).
  void killWindows(const std::string& titleRegex) const;
  void screenshot(const std::string& pngPath) const;

  ~VirtualScreen();

 private:
  VirtualScreen();
  void run(const std::string& command) const;
  // Runs the xdotool command and waits until the active client handled it.
  void sendInput(const std::string& command) const;

  std::string mDisplay;
  int mServerPid = -1;
  int mWindowManagerPid = -1;
  mutable int mInputPid = -1;  // the client of the window activated last
};

}  // namespace kestrel::test
