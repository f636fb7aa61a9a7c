#include "platform/thread_end.h"

#include "platform/windows_prelude.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace thread_end {
namespace {

std::atomic<uint64_t> gLastNumber{0};
thread_local uint64_t tNumber = 0;
std::atomic<Handler> gHandler{nullptr};

// A fiber-local slot's callback runs on each thread that set the slot, when
// that thread ends. The library stays loaded once attached (the entry
// point pins it), so the callback is never left pointing at unmapped code.
std::mutex gSlotLock;
DWORD gSlot = FLS_OUT_OF_INDEXES;

void WINAPI onThreadEnd(void* value) {
  const Handler handler = gHandler.load();
  if (handler && value) handler(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(value)));
}

}  // namespace

uint64_t threadNumber() {
  if (tNumber == 0) tNumber = ++gLastNumber;
  return tNumber;
}

void watchThisThread() {
  std::lock_guard<std::mutex> lock(gSlotLock);
  if (gSlot == FLS_OUT_OF_INDEXES) gSlot = FlsAlloc(onThreadEnd);
  if (gSlot == FLS_OUT_OF_INDEXES || FlsGetValue(gSlot) != nullptr) return;
  FlsSetValue(gSlot, reinterpret_cast<void*>(static_cast<uintptr_t>(threadNumber())));
}

void setHandler(Handler handler) { gHandler = handler; }

// FlsFree would run the callback for every thread still holding the slot,
// at the unload itself; the handler is only cleared, and the slot stays.
void stopWatching() { gHandler = nullptr; }

}  // namespace thread_end
