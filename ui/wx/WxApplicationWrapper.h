// The dialog host: one toolkit application per process, started before the
// first dialog and shut down by cleanUp.
//
// Callers bracket each modal dialog with getParentWindow and
// releaseParentWindow. On Linux the host's window handle is not an X11
// window, so the handle is kept but never made a parent: dialogs open without
// one, modal and centred on the screen.
#pragma once

#include <ace/Singleton.h>
#include <ace/Thread_Mutex.h>

class ConnectionTestApp;
class wxWindow;

class WxApplicationWrapper {
 public:
  using NativeHandle = void*;

  // The process's wrapper, created (and the toolkit started) on first use.
  // ACE's object manager destroys it when ACE shuts down.
  static WxApplicationWrapper* getInstance();

  WxApplicationWrapper();
  ~WxApplicationWrapper();

  // False when the toolkit could not start (no usable display); no dialog
  // may be created then.
  bool isReady() const { return mReady; }

  // Replaces the remembered host window; may be null.
  void setParentHandle(NativeHandle handle) { mParentHandle = handle; }
  // The toolkit window to parent a dialog to, or null. Owned by the wrapper
  // until releaseParentWindow.
  wxWindow* getParentWindow();
  // Gives back what getParentWindow adopted; does nothing when nothing was.
  void releaseParentWindow();

  // Shuts the toolkit down (also destroying the application object).
  void cleanUp();

 private:
  ConnectionTestApp* mApp = nullptr;  // owned by the toolkit once started
  NativeHandle mParentHandle = nullptr;
  wxWindow* mParentWindow = nullptr;
  bool mReady = false;
};

using WxApplicationSingleton = ACE_Singleton<WxApplicationWrapper, ACE_Thread_Mutex>;
