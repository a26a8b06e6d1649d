// What the translator asks of the operating system beyond the standard library,
// with one source per system (os_posix.cpp, os_windows.cpp: CMake builds
// the one of the target), which also defines KeepFreedMemory of run.h.
#pragma once

#include <cstddef>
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

// The local time of `now`; false when the system cannot tell it.
bool LocalTime(time_t now, struct tm* local);
