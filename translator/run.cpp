#include "run.h"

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

void* AllocateTable(size_t bytes, const char* what) {
  // malloc(0) may return null; an empty table is still a table.
  void* table = malloc(bytes ? bytes : 1);
  if (!table) ReportOutOfMemory(bytes, what);
  return table;
}

void* ResizeTable(void* table, size_t bytes, const char* what) {
  void* resized = realloc(table, bytes ? bytes : 1);
  if (!resized) ReportOutOfMemory(bytes, what);
  return resized;
}

void FreeTable(void* table) { free(table); }
