#include "translator/os.h"
#include "translator/run.h"

#include <malloc.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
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

void ReleaseMappedPages(const void* begin, size_t bytes) { madvise(const_cast<void*>(begin), bytes, MADV_DONTNEED); }

bool LocalTime(time_t now, struct tm* local) { return localtime_r(&now, local) != nullptr; }

bool StampOf(int fd, FileStamp* stamp) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  stamp->size = static_cast<uint64_t>(st.st_size);
  stamp->modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  stamp->changed = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return true;
}

namespace {

// The guarded mapping, page-rounded, read by the handler on any thread.
std::atomic<uintptr_t> guardedBegin{0}, guardedEnd{0};
std::atomic<bool> faulted{false};
uintptr_t pageBytes = 4096;
struct sigaction earlierBusAction;

// A read of a mapped page that the file no longer holds: the pages from it
// to the mapping's end become zeros, and the read is done again. Any other
// SIGBUS goes to the action there was before.
void OnBusError(int, siginfo_t* info, void*) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
  const uintptr_t begin = guardedBegin.load(), end = guardedEnd.load();
  if (at >= begin && at < end) {
    const uintptr_t page = at & ~(pageBytes - 1);
    if (mmap(reinterpret_cast<void*>(page), end - page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
        MAP_FAILED) {
      faulted = true;
      return;
    }
  }
  sigaction(SIGBUS, &earlierBusAction, nullptr);  // the read faults again, as it would have
}

}  // namespace

void GuardMapping(const void* begin, size_t bytes) {
  static const bool installed = [] {
    pageBytes = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    struct sigaction action = {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGBUS, &action, &earlierBusAction) == 0;
  }();
  (void)installed;
  faulted = false;
  guardedEnd = (reinterpret_cast<uintptr_t>(begin) + bytes + pageBytes - 1) & ~(pageBytes - 1);
  guardedBegin = reinterpret_cast<uintptr_t>(begin);
}

void UnguardMapping() {
  guardedBegin = 0;
  guardedEnd = 0;
}

bool MappingFaulted() { return faulted; }
