#include "translator/run.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <thread>
#ifdef OSTREL_RUN_HOOKS
#include <mutex>
#include <unordered_set>
#endif

#include "fileio/fileio.h"
#include "translator/os.h"
#include "translator/parallel.h"

int RunStatus = 0;
void (*StepListener)(const char* step) = nullptr;

#ifdef OSTREL_RUN_HOOKS
size_t PhysicalMemoryForTests = 0;
#endif

// The bytes of the tables allocated and not yet freed. The system may
// promise more memory than the machine has and end the process once it is
// touched; a table that would take the tables past the physical memory is
// reported as not found instead.
static std::atomic<size_t> liveTableBytes{0};

static size_t Physical() {
#ifdef OSTREL_RUN_HOOKS
  if (PhysicalMemoryForTests) return PhysicalMemoryForTests;
#endif
  static const size_t bytes = PhysicalMemory();
  return bytes;
}

static bool FitsInMemory(size_t bytes) {
  size_t live = liveTableBytes.load(std::memory_order_relaxed);
  return live <= Physical() && bytes <= Physical() - live;
}

static void Count(void* table, bool freed) {
  if (!table) return;
  size_t bytes = HeapBlockBytes(table);
  if (freed) liveTableBytes.fetch_sub(bytes, std::memory_order_relaxed);
  else liveTableBytes.fetch_add(bytes, std::memory_order_relaxed);
}

#ifdef OSTREL_RUN_HOOKS
void (*EndRunHook)() = nullptr;
long long TableAllocations = 0;
long long FailingTableAllocation = 0;
static std::mutex liveTablesLock;
static std::unordered_set<void*> liveTables;

// Counts the allocation; true when it is the one that is to fail.
static bool AllocationFails() { return ++TableAllocations == FailingTableAllocation; }

static void Track(void* old, void* table) {
  std::lock_guard<std::mutex> hold(liveTablesLock);
  if (old) liveTables.erase(old);
  if (table) liveTables.insert(table);
}

size_t LiveTableCount() {
  std::lock_guard<std::mutex> hold(liveTablesLock);
  return liveTables.size();
}

void FreeLiveTables() {
  std::lock_guard<std::mutex> hold(liveTablesLock);
  for (void* table : liveTables) {
    Count(table, true);
    free(table);
  }
  liveTables.clear();
}
#else
static bool AllocationFails() { return false; }
static void Track(void*, void*) {}
#endif

static std::thread beside;
static void (*besideFinish)() = nullptr;

void RunBeside(void (*work)(), void (*finish)()) {
  if (WorkerCount() == 1) {
    work();
    finish();
    return;
  }
  besideFinish = finish;
  beside = std::thread(work);
}

void FinishBeside() {
  if (!besideFinish) return;
  beside.join();
  void (*finish)() = besideFinish;
  besideFinish = nullptr;
  finish();
}

void EndRun() {
  FinishBeside();
  fflush(stdout);
  fileio::RemoveUnfinishedOutputs();
#ifdef OSTREL_RUN_HOOKS
  if (EndRunHook) EndRunHook();
#endif
  exit(1);
}

bool keyWait = true;

void WaitForKey() {
  fflush(stdout);
  if (keyWait) (void)getchar();
}

void ReportOutOfMemory(size_t bytes, const char* what) {
  FinishBeside();
  printf("Could not find %zu%s", bytes, what);
  EndRun();
}

// Tables are read and written at random places; backing them with huge
// pages, where the system offers them, saves most of the address
// translation misses. Only for tables up to 256 MiB: the first touch of a
// large table in huge pages waits for the system to find (or make) that many
// free 2 MiB blocks, which costs more than the misses it saves (10M
// triangles: the edge stage 1.8 s instead of 1.1 s on one core here).
static void PreferHugePages(void* table, size_t bytes) {
  const uintptr_t huge = uintptr_t{2} << 20;
  if (bytes < 4 * huge || bytes > (size_t{256} << 20)) return;
  uintptr_t begin = (reinterpret_cast<uintptr_t>(table) + huge - 1) & ~(huge - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(table) + bytes) & ~(huge - 1);
  if (end > begin) AdviseHugePages(reinterpret_cast<void*>(begin), end - begin);
}

void* AllocateTable(size_t bytes, const char* what) {
  // malloc(0) may return null; an empty table is still a table.
  void* table = AllocationFails() || !FitsInMemory(bytes) ? nullptr : malloc(bytes ? bytes : 1);
  if (!table) ReportOutOfMemory(bytes, what);
  Count(table, false);
  Track(nullptr, table);
  PreferHugePages(table, bytes);
  return table;
}

void* ResizeTable(void* table, size_t bytes, const char* what) {
  Track(table, nullptr);
  size_t before = HeapBlockBytes(table);
  bool fits = bytes <= before || FitsInMemory(bytes - before);
  void* resized = AllocationFails() || !fits ? nullptr : realloc(table, bytes ? bytes : 1);
  if (!resized) {
    Track(nullptr, table);  // a failed resize leaves the table as it was
    ReportOutOfMemory(bytes, what);
  }
  liveTableBytes.fetch_sub(before, std::memory_order_relaxed);
  Count(resized, false);
  Track(nullptr, resized);
  return resized;
}

void FreeTable(void* table) {
  Count(table, true);
  Track(table, nullptr);
  free(table);
}
