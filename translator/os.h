// What the translator asks of the operating system beyond the standard library,
// with one source per system (os_posix.cpp, os_windows.cpp: CMake builds
// the one of the target), which also defines KeepFreedMemory of run.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

// The processor cores this process may run on (its affinity), at least 1.
int UsableCores();

// Asks for huge pages behind [begin, begin + bytes), 2 MiB aligned, where the
// system gives them to any program; elsewhere nothing.
void AdviseHugePages(void* begin, size_t bytes);

// The machine's physical memory in bytes (at most SIZE_MAX).
size_t PhysicalMemory();

// The bytes that the heap block `block` of malloc holds.
size_t HeapBlockBytes(void* block);

// Gives back the pages of [begin, begin + bytes) of a read-only mapping of a
// file that is about to be unmapped (page aligned); several threads may give
// back parts of one mapping at once, which the unmapping cannot. Elsewhere
// nothing.
void ReleaseMappedPages(const void* begin, size_t bytes);

// The local time of `now`; false when the system cannot tell it.
bool LocalTime(time_t now, struct tm* local);

// What tells that a file's content changed: its size and the times of its
// last change, as the system keeps them (to the nanosecond where it can).
struct FileStamp {
  uint64_t size = 0;
  int64_t modified = 0, changed = 0;
  bool operator==(const FileStamp&) const = default;
};
// The stamp of the open file `fd`; false when the system cannot tell it.
bool StampOf(int fd, FileStamp* stamp);

// The read-only mapping of a file at [begin, begin + bytes), while it is
// read: where the file is cut short meanwhile, reading past its new end
// gives zeros instead of the signal that would end the process, and
// MappingFaulted tells that it happened. One mapping at a time; Windows
// never lets a mapped file be cut.
void GuardMapping(const void* begin, size_t bytes);
void UnguardMapping();
bool MappingFaulted();
