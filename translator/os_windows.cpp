#include "translator/os.h"
#include "translator/run.h"

#include <malloc.h>
#include <sys/stat.h>
#include <windows.h>

#include <bit>
#include <cstdint>

// The process's affinity mask covers the cores of its processor group.
int UsableCores() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
    return std::popcount(static_cast<unsigned long long>(process));
  DWORD active = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  return active < 1 ? 1 : static_cast<int>(active);
}

size_t PhysicalMemory() {
  MEMORYSTATUSEX status;
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return SIZE_MAX;
  return status.ullTotalPhys > SIZE_MAX ? SIZE_MAX : static_cast<size_t>(status.ullTotalPhys);
}

size_t HeapBlockBytes(void* block) { return _msize(block); }

// Large pages need a privilege that programs do not have by default, and the C
// run-time's heap keeps or returns freed memory on its own terms.
void AdviseHugePages(void*, size_t) {}
void KeepFreedMemory() {}
void ReleaseMappedPages(const void*, size_t) {}

bool LocalTime(time_t now, struct tm* local) { return localtime_s(local, &now) == 0; }

bool StampOf(int fd, FileStamp* stamp) {
  struct _stat64 st;
  if (_fstat64(fd, &st) != 0) return false;
  stamp->size = static_cast<uint64_t>(st.st_size);
  stamp->modified = static_cast<int64_t>(st.st_mtime) * 1000000000;
  stamp->changed = static_cast<int64_t>(st.st_ctime) * 1000000000;
  return true;
}

// A mapped file cannot be cut on Windows (SetEndOfFile fails with
// ERROR_USER_MAPPED_FILE), so its mapping needs no guard.
void GuardMapping(const void*, size_t) {}
void UnguardMapping() {}
bool MappingFaulted() { return false; }
