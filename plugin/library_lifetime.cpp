#include "plugin/library_lifetime.h"

#include <ace/Init_ACE.h>

#include <new>
#include <utility>

#include "log/CLog.h"
#include "platform/module_handle.h"
#include "platform/process_reactor.h"
#include "platform/thread_end.h"

namespace library_lifetime {
namespace {

int gAttachCount = 0;
bool gAceStarted = false;

void defaultShutDownAce() {
  if (!gAceStarted) return;
  ACE::fini();
  gAceStarted = false;
}

// Never destroyed: the unload hook may run after the C++ statics of the
// process are gone (at exit), and must still find its steps.
// Kept in static storage without a registered destructor (nor a heap block
// that would outlive an unloaded library).
Teardown& steps() {
  alignas(Teardown) static unsigned char storage[sizeof(Teardown)];
  static Teardown* registered = new (storage) Teardown;
  return *registered;
}

void runStep(const std::function<void()>& step, const std::function<void()>& fallback) {
  if (step)
    step();
  else if (fallback)
    fallback();
}

}  // namespace

void setTeardown(Teardown replacement) { steps() = std::move(replacement); }
void setDialogHostCleanUp(std::function<void()> step) { steps().cleanUpDialogHost = std::move(step); }
void setDispatcherDestroyer(std::function<bool()> step) { steps().destroyDispatcher = std::move(step); }

void attachLibrary(void* handle) {
  getLog() << "DllMain.ATTACH:" << gAttachCount << endDebug;
  if (gAttachCount == 0) module_handle::remember(handle);
  ++gAttachCount;
  getLog().debug("DllMain.ATTACH.Done");
}

void detachLibrary() {
  if (gAttachCount <= 0) return;  // unbalanced detach: nothing was set up
  if (gAttachCount > 1) getLog() << "DllMain.DETTACH:" << gAttachCount << endDebug;
  --gAttachCount;
  if (gAttachCount != 0) return;

  getLog().debug("DllMain.DETACH");
  thread_end::stopWatching();
  runStep(steps().cleanUpDialogHost, nullptr);
  getLog().debug("->DllMain.CMain.Delete");
  if (steps().destroyDispatcher && !steps().destroyDispatcher()) return;
  getLog().debug("->DllMain.ACE.Fini");
  runStep(steps().shutDownAce, defaultShutDownAce);
  getLog().debug("DllMain.ACE.Fini");
  runStep(steps().deleteLog, deleteLog);
}

int attachCount() { return gAttachCount; }
void* moduleHandle() { return module_handle::get(); }

void startAce() {
  if (gAceStarted) return;
  ACE::init();
  process_reactor::install();
  gAceStarted = true;
}

}  // namespace library_lifetime
