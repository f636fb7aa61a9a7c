#include "plugin/host_operation.h"

#include <atomic>

namespace host_operation {
namespace {

std::atomic<uint64_t> gLastOperation{0};
thread_local int tDepth = 0;
thread_local uint64_t tOperation = 0;

}  // namespace

void started() {
  if (tDepth++ == 0) tOperation = ++gLastOperation;
}

void ended() {
  // An end without its start changes nothing.
  if (tDepth == 0) return;
  if (--tDepth == 0) tOperation = 0;
}

uint64_t current() { return tOperation; }

}  // namespace host_operation
