#include "platform/thread_end.h"

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace thread_end {
namespace {

std::atomic<uint64_t> gLastNumber{0};
thread_local uint64_t tNumber = 0;
std::atomic<Handler> gHandler{nullptr};

// A key's destructor, not a thread_local object: the C++ runtime would keep
// the library loaded for as long as any thread that used the plugin lives,
// and the host's unload would then never tear it down.
std::mutex gKeyLock;
pthread_key_t gKey;
bool gKeyMade = false;

void onThreadEnd(void* value) {
  const Handler handler = gHandler.load();
  if (handler) handler(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(value)));
}

}  // namespace

uint64_t threadNumber() {
  if (tNumber == 0) tNumber = ++gLastNumber;
  return tNumber;
}

void watchThisThread() {
  std::lock_guard<std::mutex> lock(gKeyLock);
  if (!gKeyMade) gKeyMade = pthread_key_create(&gKey, onThreadEnd) == 0;
  if (!gKeyMade || pthread_getspecific(gKey) != nullptr) return;
  pthread_setspecific(gKey, reinterpret_cast<void*>(static_cast<uintptr_t>(threadNumber())));
}

void setHandler(Handler handler) { gHandler = handler; }

void stopWatching() {
  gHandler = nullptr;
  std::lock_guard<std::mutex> lock(gKeyLock);
  if (gKeyMade) pthread_key_delete(gKey);
  gKeyMade = false;
}

}  // namespace thread_end
