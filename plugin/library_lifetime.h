// The library's load and unload: the attach count, the module handle and the
// teardown at the last detach.
//
// The shared object's load and unload hooks (the export unit) call
// attachLibrary and detachLibrary; tests call them directly, since the real
// hooks run once per process.
#pragma once

#include <functional>

namespace library_lifetime {

// The steps of the teardown, run in this order at the last detach. Layers
// above the platform register theirs (the dialog host and the dispatcher);
// a step left empty is skipped. Before them, no thread that ends calls
// into the library any more (thread_end).
struct Teardown {
  std::function<void()> cleanUpDialogHost;
  // False when exports still run on other threads (the host's workers):
  // the dispatcher then stays, and so do ACE and the log they use; the
  // process's end takes them.
  std::function<bool()> destroyDispatcher;
  std::function<void()> shutDownAce;  // default: ACE::fini if startAce ran
  std::function<void()> deleteLog;    // default: the process log's deleteLog
};

// Replaces the registered steps. Empty members keep their defaults above.
void setTeardown(Teardown steps);
void setDialogHostCleanUp(std::function<void()> step);
void setDispatcherDestroyer(std::function<bool()> step);

// Counts one attach; the first one remembers the module handle.
void attachLibrary(void* moduleHandle);
// Counts one detach; the one that brings the count to 0 runs the teardown.
void detachLibrary();

int attachCount();
void* moduleHandle();

// Starts ACE once per load (the dispatcher calls it when it is built); the
// teardown shuts it down again. Safe to call more than once.
void startAce();

}  // namespace library_lifetime
