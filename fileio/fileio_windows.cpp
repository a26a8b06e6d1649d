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

void RemoveAllUnfinished() {
  for (std::atomic<const char*>& slot : unfinished)
    if (const char* path = slot.load(std::memory_order_acquire)) DeleteFileA(path);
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

}  // namespace

void RemoveUnfinishedOutputs() { RemoveAllUnfinished(); }

// ---- Writing -------------------------------------------------------------------

bool OpenOutput(OutputFile* file, const char* path, OutputKind kind) {
  file->fd = -1;
  file->kind = kind;
  file->failed = false;
  file->used = 0;
  file->buffer = nullptr;
  file->tempPath[0] = '\0';
  file->mode = 0;
  file->keepOwner = false;
  file->owner = file->group = 0;
  if (std::snprintf(file->path, sizeof file->path, "%s", path) >= static_cast<int>(sizeof file->path)) return false;
  // Only a file can be replaced by one (not a folder, nor a device such as NUL).
  DWORD attributes = GetFileAttributesA(path);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  if (std::strlen(path) + 48 > sizeof file->tempPath) return false;

  HandleControlOnce();
  uint64_t seed = static_cast<uint64_t>(GetCurrentProcessId()) * 0x9E3779B97F4A7C15u ^
                  static_cast<uint64_t>(time(nullptr)) ^ reinterpret_cast<uintptr_t>(file) ^
                  static_cast<uint64_t>(GetTickCount64());
  seed |= 1;
  for (int attempt = 0; attempt < 100 && file->fd < 0; ++attempt) {
    TemporaryName(path, file->tempPath, sizeof file->tempPath, &seed);
    // Exclusive: never an existing file. Others may delete it (the control
    // handler's DeleteFileA works while it is open) but neither read nor write it.
    HANDLE handle = CreateFileA(file->tempPath, GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      if (GetLastError() != ERROR_FILE_EXISTS) break;
      continue;
    }
    file->fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (file->fd < 0) {
      CloseHandle(handle);
      DeleteFileA(file->tempPath);
      break;
    }
  }
  if (file->fd < 0) return false;
  std::atomic<const char*>* slot = Register(file->tempPath);
  file->buffer = slot ? static_cast<char*>(std::malloc(kOutputBufferBytes)) : nullptr;
  if (!file->buffer) {
    _close(file->fd);
    file->fd = -1;
    DeleteFileA(file->tempPath);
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

bool CloseOutput(OutputFile* file) {
  Flush(file);
  std::free(file->buffer);
  file->buffer = nullptr;
  bool ok = !file->failed;
  if (_close(file->fd) != 0) ok = false;
  file->fd = -1;
  std::atomic<const char*>* slot = SlotOf(file->tempPath);
  ok = ok && MoveFileExA(file->tempPath, file->path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!ok) DeleteFileA(file->tempPath);
  if (slot) slot->store(nullptr, std::memory_order_release);
  return ok;
}

}  // namespace fileio
