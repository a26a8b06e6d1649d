// Run conventions shared by every stage: the exit status, the way a run
// ends early, and table allocation with its out-of-memory report.
// All messages go to standard output through stdio, so they reach the
// console in program order.
#pragma once

#include <cstddef>
#include <cstdio>

// Exit status of the run: 0, or 1 once an input or output failed.
extern int RunStatus;

// Ends the run at once with status 1 (rejected input, out of memory).
[[noreturn]] void EndRun();

// Reads one character from standard input (or its end): the console's
// "hit RETURN" wait; nothing when keyWait is off (the driver's --no-wait).
extern bool keyWait;
void WaitForKey();

// Prints "Could not find <bytes><what>" with no line end and ends the run.
[[noreturn]] void ReportOutOfMemory(size_t bytes, const char* what);

// Work that a stage leaves running beside the stages after it: where there
// are several workers, work() runs on a thread of its own, and finish() on
// the calling thread once FinishBeside is called, which the later stages do
// before they print anything (so the console keeps the order of a run on one
// worker) and EndRun and ReportOutOfMemory do first. On one worker both run
// at once. work() allocates no table and never ends the run; one at a time.
void RunBeside(void (*work)(), void (*finish)());
void FinishBeside();

// Allocates a table of `bytes` bytes. On failure prints
// "Could not find <bytes><what>" with no line end and ends the run, `what`
// being the rest of the report, e.g. " bytes of memory for x in ReadVrml".
// A table that would take the tables allocated and not yet freed past the
// machine's physical memory fails the same way, before it is allocated.
void* AllocateTable(size_t bytes, const char* what);

// Shrinks (or grows) a table to `bytes` bytes, reporting a failure the same way.
void* ResizeTable(void* table, size_t bytes, const char* what);

template <class T>
T* NewTable(size_t count, const char* what) {
  return static_cast<T*>(AllocateTable(count * sizeof(T), what));
}

template <class T>
T* ResizeTable(T* table, size_t count, const char* what) {
  return static_cast<T*>(ResizeTable(static_cast<void*>(table), count * sizeof(T), what));
}

void FreeTable(void* table);

// Keeps freed tables in the process for the tables that follow, instead of
// handing them back to the system: fresh memory costs a zero fill on first
// touch, which is slow, and very slow on some virtual machines. Called once,
// before the first table.
void KeepFreedMemory();

#ifdef OSTREL_RUN_HOOKS
// Hooks of the test and fuzz builds (library ostrel_core_hooks); ostrel
// itself is built without them.

// Called by EndRun before it exits. A fuzz target throws from it, so that one
// process can run input after input.
extern void (*EndRunHook)();

// When above 0, the physical memory that tables may fill, instead of the machine's.
extern size_t PhysicalMemoryForTests;

// Table allocations (AllocateTable and ResizeTable) so far, and the number,
// from 1, of the one that fails as if memory had run out (0: none fails).
extern long long TableAllocations;
extern long long FailingTableAllocation;

// The tables allocated and not yet freed; FreeLiveTables frees them all, also
// the scratch tables of a run that ended early.
size_t LiveTableCount();
void FreeLiveTables();
#endif

// Called with the name of each step of the pipeline as it completes, when
// set; benchmarks time the steps with it.
extern void (*StepListener)(const char* step);
inline void StepDone(const char* step) {
  if (StepListener) StepListener(step);
}
