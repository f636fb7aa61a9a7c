/*
 * Reads the kernel's page counts afresh on each call and scales the second to KiB.
 */
#include "tests/robustness/resident_memory.h"

#include <unistd.h>

#include <cstdio>

namespace kestrel::robust {

long residentKiB() {
  long pages = 0, resident = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (f) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  // With 4096-byte pages, 1000 resident pages give 1000 * 4 = 4000.
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace kestrel::robust
