#include "translator/os.h"
#include "translator/run.h"

#include <malloc.h>
#include <sched.h>
#include <sys/mman.h>

#include <climits>

int UsableCores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  int n = CPU_COUNT(&set);
  return n < 1 ? 1 : n;
}

void AdviseHugePages(void* begin, size_t bytes) { madvise(begin, bytes, MADV_HUGEPAGE); }

void KeepFreedMemory() {
  mallopt(M_MMAP_MAX, 0);  // large tables too come from the heap, where freed space is reused
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
}

bool LocalTime(time_t now, struct tm* local) { return localtime_r(&now, local) != nullptr; }
