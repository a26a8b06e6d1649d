#include "run.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

int RunStatus = 0;
void (*StepListener)(const char* step) = nullptr;

void EndRun() {
  fflush(stdout);
  exit(1);
}

void WaitForKey() {
  fflush(stdout);
  (void)getchar();
}

static void ReportOutOfMemory(size_t bytes, const char* what) {
  printf("Could not find %zu%s", bytes, what);
  EndRun();
}

// Large tables are read and written at random places; backing them with
// huge pages, where the system offers them, saves most of the address
// translation misses.
static void PreferHugePages(void* table, size_t bytes) {
  const uintptr_t huge = uintptr_t{2} << 20;
  if (bytes < 4 * huge) return;
  uintptr_t begin = (reinterpret_cast<uintptr_t>(table) + huge - 1) & ~(huge - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(table) + bytes) & ~(huge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

void* AllocateTable(size_t bytes, const char* what) {
  // malloc(0) may return null; an empty table is still a table.
  void* table = malloc(bytes ? bytes : 1);
  if (!table) ReportOutOfMemory(bytes, what);
  PreferHugePages(table, bytes);
  return table;
}

void* ResizeTable(void* table, size_t bytes, const char* what) {
  void* resized = realloc(table, bytes ? bytes : 1);
  if (!resized) ReportOutOfMemory(bytes, what);
  return resized;
}

void FreeTable(void* table) { free(table); }
