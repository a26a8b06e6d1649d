// Reading regular files and writing files safely, on Windows: every call of the
// operating system the programs make on files (fileio_posix.cpp is the same for
// POSIX systems). Files are the C run-time's descriptors in binary mode; reads at
// an offset and the rename go to the Win32 handle behind them.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "fileio/fileio_system.h"

namespace fileio {

// ---- Reading -------------------------------------------------------------------

InputResult OpenInput(InputFile* file, const char* path) {
  file->fd = -1;
  file->size = 0;
  DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? INPUT_MISSING : INPUT_UNREADABLE;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return INPUT_NOT_REGULAR;
  int fd = _open(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) return errno == ENOENT ? INPUT_MISSING : INPUT_UNREADABLE;
  // A device (CON, NUL, a serial port) is no disk file.
  struct _stat64 st;
  if (GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(fd))) != FILE_TYPE_DISK || _fstat64(fd, &st) != 0 ||
      !(st.st_mode & _S_IFREG)) {
    _close(fd);
    return INPUT_NOT_REGULAR;
  }
  file->fd = fd;
  file->size = static_cast<uint64_t>(st.st_size);
  return INPUT_OPENED;
}

// A positioned read, so that threads may read one file at once.
bool ReadInput(const InputFile& file, uint64_t offset, void* buffer, size_t bytes) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(file.fd));
  auto* to = static_cast<char*>(buffer);
  while (bytes > 0) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD piece = bytes < (DWORD{1} << 30) ? static_cast<DWORD>(bytes) : DWORD{1} << 30;
    DWORD read = 0;
    if (!ReadFile(handle, to, piece, &read, &at) || read == 0) return false;
    to += read;
    offset += read;
    bytes -= read;
  }
  return true;
}

// The view stays when the mapping's own handle and the file are closed.
void* MapInput(const InputFile& file) {
  HANDLE mapping = CreateFileMappingA(reinterpret_cast<HANDLE>(_get_osfhandle(file.fd)), nullptr, PAGE_READONLY, 0,
                                      0, nullptr);
  if (mapping == nullptr) return nullptr;
  void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, static_cast<SIZE_T>(file.size));
  CloseHandle(mapping);
  return view;
}

void UnmapInput(void* mapped, size_t) { UnmapViewOfFile(mapped); }

InputIdentity IdentifyInput(const InputFile& file) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(reinterpret_cast<HANDLE>(_get_osfhandle(file.fd)), &info)) return {};
  auto join = [](DWORD high, DWORD low) { return (uint64_t{high} << 32) | low; };
  return {info.dwVolumeSerialNumber, join(info.nFileIndexHigh, info.nFileIndexLow),
          join(info.nFileSizeHigh, info.nFileSizeLow), join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime)};
}

void CloseInput(InputFile* file) {
  if (file->fd >= 0) _close(file->fd);
  file->fd = -1;
}

// ---- Temporary files to remove should the program end --------------------------

namespace {

// The temporary files of the open outputs, read by the console's control handler,
// which Windows runs on a thread of its own.
std::atomic<const char*> unfinished[16];

// The mutex of LockOutputs.
std::atomic<HANDLE> lockMutex{nullptr};

void ReleaseLock() {
  if (HANDLE mutex = lockMutex.exchange(nullptr)) {
    ReleaseMutex(mutex);
    CloseHandle(mutex);
  }
}

void RemoveAllUnfinished() {
  for (std::atomic<const char*>& slot : unfinished)
    if (const char* path = slot.load(std::memory_order_acquire)) DeleteFileA(path);
  ReleaseLock();
}

// Ctrl+C, Ctrl+Break, the console closing, the user logging off: the temporary
// files go, and the default handling then ends the program as before.
BOOL WINAPI EndOnControl(DWORD) {
  RemoveAllUnfinished();
  return FALSE;
}

// Once, also when outputs are opened on several threads at the same time.
void HandleControlOnce() {
  static std::once_flag installed;
  std::call_once(installed, [] { SetConsoleCtrlHandler(EndOnControl, TRUE); });
}

std::atomic<const char*>* Register(const char* path) {
  for (std::atomic<const char*>& slot : unfinished) {
    const char* none = nullptr;
    if (slot.compare_exchange_strong(none, path, std::memory_order_acq_rel)) return &slot;
  }
  return nullptr;
}

std::atomic<const char*>* SlotOf(const char* path) {
  for (std::atomic<const char*>& slot : unfinished)
    if (slot.load(std::memory_order_acquire) == path) return &slot;
  return nullptr;
}

// ---- Stale temporary files -------------------------------------------------------

uint64_t Ticks(const FILETIME& t) { return static_cast<uint64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime; }

// Whether the process of `id` may still be writing a file last written at
// `written`: it runs, and started before then (a second of slack). An id reused
// by a later process does not keep it.
bool MayBeWriting(uint32_t id, const FILETIME& written) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
  if (!process) return GetLastError() != ERROR_INVALID_PARAMETER;  // that error: no such process
  FILETIME created, exited, kernel, user;
  DWORD code = 0;
  bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
  bool known = GetProcessTimes(process, &created, &exited, &kernel, &user);
  CloseHandle(process);
  return running && (!known || Ticks(created) <= Ticks(written) + 10000000);
}

// The folders cleaned by this process, so that each is read once.
std::mutex cleaning;
char cleaned[16][MAX_PATH];
size_t cleanedCount = 0;

bool FirstVisit(const char* folder) {
  std::lock_guard<std::mutex> hold(cleaning);
  for (size_t i = 0; i < cleanedCount && i < 16; ++i)
    if (lstrcmpiA(cleaned[i], folder) == 0) return false;
  std::snprintf(cleaned[cleanedCount++ % 16], MAX_PATH, "%s", folder);
  return true;
}

// The temporary files of the pattern in the folder of `path` (a full path)
// whose process has ended.
void RemoveStaleTemporaries(const char* path) {
  char folder[MAX_PATH], pattern[MAX_PATH + 8], stale[MAX_PATH + 64];
  size_t folderLength = static_cast<size_t>(PathFileName(path) - path);
  if (folderLength >= sizeof folder) return;
  std::snprintf(folder, sizeof folder, "%.*s", static_cast<int>(folderLength), path);
  if (!FirstVisit(folder)) return;
  std::snprintf(pattern, sizeof pattern, "%s*.tmp", folder);
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    uint32_t id;
    if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
        !IsTemporaryName(found.cFileName, &id) || MayBeWriting(id, found.ftLastWriteTime))
      continue;
    if (std::snprintf(stale, sizeof stale, "%s%s", folder, found.cFileName) < static_cast<int>(sizeof stale))
      DeleteFileA(stale);
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

}  // namespace

void RemoveUnfinishedOutputs() { RemoveAllUnfinished(); }

// ---- Writing -------------------------------------------------------------------

bool OpenOutput(OutputFile* file, const char* path, OutputKind kind) {
  file->fd = -1;
  file->folder = -1;
  file->kind = kind;
  file->failed = false;
  file->used = 0;
  file->buffer = nullptr;
  file->tempName[0] = '\0';
  file->mode = 0;
  file->keepOwner = false;
  file->owner = file->group = 0;
  file->reserved = false;
  // A name longer than Windows takes is found before writing: a file name of
  // 256 characters or more, a whole path of MAX_PATH or more.
  char full[MAX_PATH];
  DWORD fullLength = GetFullPathNameA(path, sizeof full, full, nullptr);
  if (fullLength == 0 || fullLength >= sizeof full || std::strlen(PathFileName(path)) > 255) return false;
  if (std::snprintf(file->name, sizeof file->name, "%s", path) >= static_cast<int>(sizeof file->name)) return false;
  // Only a file can be replaced by one (not a folder, nor a device such as NUL).
  DWORD attributes = GetFileAttributesA(path);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  if (std::strlen(path) + 64 > sizeof file->tempName) return false;

  HandleControlOnce();
  RemoveStaleTemporaries(full);
  uint64_t seed = static_cast<uint64_t>(GetCurrentProcessId()) * 0x9E3779B97F4A7C15u ^
                  static_cast<uint64_t>(time(nullptr)) ^ reinterpret_cast<uintptr_t>(file) ^
                  static_cast<uint64_t>(GetTickCount64());
  seed |= 1;
  for (int attempt = 0; attempt < 100 && file->fd < 0; ++attempt) {
    TemporaryName(path, GetCurrentProcessId(), file->tempName, sizeof file->tempName, &seed);
    // Exclusive: never an existing file. Others may delete it (the control
    // handler's DeleteFileA works while it is open) but neither read nor write it.
    HANDLE handle = CreateFileA(file->tempName, GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      if (GetLastError() != ERROR_FILE_EXISTS) break;
      continue;
    }
    file->fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (file->fd < 0) {
      CloseHandle(handle);
      DeleteFileA(file->tempName);
      break;
    }
  }
  if (file->fd < 0) return false;
  std::atomic<const char*>* slot = Register(file->tempName);
  file->buffer = slot ? static_cast<char*>(std::malloc(kOutputBufferBytes)) : nullptr;
  if (!file->buffer) {
    _close(file->fd);
    file->fd = -1;
    DeleteFileA(file->tempName);
    if (slot) slot->store(nullptr, std::memory_order_release);
    return false;
  }
  return true;
}

namespace {

void WriteBytes(OutputFile* file, const char* data, size_t left) {
  while (left > 0 && !file->failed) {
    unsigned piece = left < (1u << 30) ? static_cast<unsigned>(left) : 1u << 30;
    int written = _write(file->fd, data, piece);
    if (written <= 0) {
      file->failed = true;
      break;
    }
    data += written;
    left -= static_cast<size_t>(written);
  }
}

}  // namespace

// Text: every "\n" goes out as "\r\n", a piece at a time.
void WriteAll(OutputFile* file, const char* data, size_t length) {
  if (file->kind == OUTPUT_BINARY) {
    WriteBytes(file, data, length);
    return;
  }
  char lines[1 << 16];
  size_t used = 0;
  for (size_t i = 0; i < length && !file->failed; ++i) {
    if (used + 2 > sizeof lines) {
      WriteBytes(file, lines, used);
      used = 0;
    }
    if (data[i] == '\n') lines[used++] = '\r';
    lines[used++] = data[i];
  }
  WriteBytes(file, lines, used);
}

// Windows sets no room apart from a file's size.
void ReserveOutput(OutputFile*, uint64_t) {}

bool CloseOutput(OutputFile* file) {
  Flush(file);
  std::free(file->buffer);
  file->buffer = nullptr;
  bool ok = !file->failed;
  if (_close(file->fd) != 0) ok = false;
  file->fd = -1;
  std::atomic<const char*>* slot = SlotOf(file->tempName);
  ok = ok && MoveFileExA(file->tempName, file->name, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!ok) DeleteFileA(file->tempName);
  if (slot) slot->store(nullptr, std::memory_order_release);
  return ok;
}

// ---- Outputs that belong together ---------------------------------------------

// A mutex of the session named after the path's full, upper-cased form (its
// FNV-1a hash: a mutex's name holds no backslash); a process that ends holding
// it leaves it abandoned, which the next one takes.
LockResult LockOutputs(const char* path, bool wait) {
  if (lockMutex.load()) return LOCK_UNAVAILABLE;
  HandleControlOnce();
  char full[MAX_PATH], name[64];
  DWORD length = GetFullPathNameA(path, sizeof full, full, nullptr);
  if (length == 0 || length >= sizeof full) return LOCK_UNAVAILABLE;
  CharUpperBuffA(full, length);
  uint64_t hash = 0xcbf29ce484222325u;
  for (DWORD i = 0; i < length; ++i) hash = (hash ^ static_cast<unsigned char>(full[i])) * 0x100000001b3u;
  std::snprintf(name, sizeof name, "Local\\halvex-outputs-%016llx", static_cast<unsigned long long>(hash));
  HANDLE mutex = CreateMutexA(nullptr, FALSE, name);
  if (!mutex) return LOCK_UNAVAILABLE;
  DWORD waited = WaitForSingleObject(mutex, wait ? INFINITE : 0);
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    CloseHandle(mutex);
    return waited == WAIT_TIMEOUT ? LOCK_BUSY : LOCK_UNAVAILABLE;
  }
  lockMutex.store(mutex);
  return LOCK_TAKEN;
}

void UnlockOutputs() { ReleaseLock(); }

}  // namespace fileio
