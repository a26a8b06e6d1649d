#include "translator/os.h"
#include "translator/run.h"

#include <malloc.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstdint>

int UsableCores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  int n = CPU_COUNT(&set);
  return n < 1 ? 1 : n;
}

size_t PhysicalMemory() {
  long pages = sysconf(_SC_PHYS_PAGES), pageBytes = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageBytes <= 0) return SIZE_MAX;
  uint64_t bytes = static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageBytes);
  return bytes > SIZE_MAX ? SIZE_MAX : static_cast<size_t>(bytes);
}

size_t HeapBlockBytes(void* block) { return malloc_usable_size(block); }

void AdviseHugePages(void* begin, size_t bytes) { madvise(begin, bytes, MADV_HUGEPAGE); }

void KeepFreedMemory() {
  mallopt(M_MMAP_MAX, 0);  // large tables too come from the heap, where freed space is reused
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
}

bool LocalTime(time_t now, struct tm* local) { return localtime_r(&now, local) != nullptr; }
