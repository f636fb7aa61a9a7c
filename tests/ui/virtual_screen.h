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
  // waiting up to `seconds`; "" when none appeared.
  std::string waitForWindow(const std::string& titleRegex, int seconds = 15) const;
  // True once no visible window matches, waiting up to `seconds`.
  bool waitUntilGone(const std::string& titleRegex, int seconds = 10) const;
  WindowGeometry geometry(const std::string& window) const;
  // Raises and focuses the window, so that keys go to it.
  void activate(const std::string& window) const;
  void key(const std::string& keys) const;  // xdotool key names, e.g. "alt+n"
  void type(const std::string& text) const;
  void click(int x, int y) const;
  // Asks the window manager to close the window, as its close box does.
  void closeBox(const std::string& window) const;
  // Kills the client that owns windows matching the title (cleanup after a failure).
  void killWindows(const std::string& titleRegex) const;
  void screenshot(const std::string& pngPath) const;

  ~VirtualScreen();

 private:
  VirtualScreen();
  void run(const std::string& command) const;

  std::string mDisplay;
  int mServerPid = -1;
  int mWindowManagerPid = -1;
};

}  // namespace kestrel::test
