// Reading regular files and writing files safely, on POSIX systems: every call
// of the operating system the programs make on files (fileio_windows.cpp is the
// same for Windows).
#include "fileio/fileio_system.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

namespace fileio {

// ---- Reading -------------------------------------------------------------------

InputResult OpenInput(InputFile* file, const char* path) {
  file->fd = -1;
  file->size = 0;
  // O_NONBLOCK: opening a FIFO must not wait for a writer; fstat then tells what it is.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? INPUT_MISSING : INPUT_UNREADABLE;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    bool regular = S_ISREG(st.st_mode);
    close(fd);
    return regular ? INPUT_UNREADABLE : INPUT_NOT_REGULAR;
  }
  file->fd = fd;
  file->size = static_cast<uint64_t>(st.st_size);
  return INPUT_OPENED;
}

bool ReadInput(const InputFile& file, uint64_t offset, void* buffer, size_t bytes) {
  auto* to = static_cast<char*>(buffer);
  while (bytes > 0) {
    ssize_t n = pread(file.fd, to, bytes, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    to += n;
    offset += static_cast<uint64_t>(n);
    bytes -= static_cast<size_t>(n);
  }
  return true;
}

void* MapInput(const InputFile& file) {
  void* mapped = mmap(nullptr, static_cast<size_t>(file.size), PROT_READ, MAP_PRIVATE, file.fd, 0);
  return mapped == MAP_FAILED ? nullptr : mapped;
}

void UnmapInput(void* mapped, size_t bytes) { munmap(mapped, bytes); }

InputIdentity IdentifyInput(const InputFile& file) {
  struct stat st;
  if (fstat(file.fd, &st) != 0) return {};
  const uint64_t modified = static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000000000u + static_cast<uint64_t>(st.st_mtim.tv_nsec);
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), static_cast<uint64_t>(st.st_size), modified};
}

void CloseInput(InputFile* file) {
  if (file->fd >= 0) close(file->fd);
  file->fd = -1;
}

// ---- Temporary files to remove should the program end --------------------------

namespace {

// The temporary files of the open outputs, read by the signal handlers: each
// slot's file identity is set before its path is published.
struct Unfinished {
  std::atomic<const char*> path{nullptr};
  dev_t device = 0;
  ino_t inode = 0;
};
Unfinished unfinished[16];

// Removes the file at `path` only if it is still the one created there.
void RemoveOwn(const char* path, dev_t device, ino_t inode) {
  struct stat st;
  if (lstat(path, &st) == 0 && st.st_dev == device && st.st_ino == inode) unlink(path);
}

void RemoveAllUnfinished() {
  for (Unfinished& slot : unfinished)
    if (const char* path = slot.path.load(std::memory_order_acquire)) RemoveOwn(path, slot.device, slot.inode);
}

void EndOnSignal(int signal) {
  RemoveAllUnfinished();
  ::signal(signal, SIG_DFL);
  raise(signal);  // delivered, with the default action, once this handler returns
}

// A write past the file size limit then fails with EFBIG, and the output with it.
void FailTheWrite(int) {}

// Installed over the default actions only: a program that ignores or handles
// a signal itself keeps doing so.
// Once, also when outputs are opened on several threads at the same time.
void HandleSignalsOnce() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ}) {
      struct sigaction old;
      if (sigaction(s, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL) continue;
      struct sigaction now {};
      now.sa_handler = s == SIGXFSZ ? FailTheWrite : EndOnSignal;
      sigemptyset(&now.sa_mask);
      sigaction(s, &now, nullptr);
    }
  });
}

// Slots are taken under a lock (outputs may be opened on several threads) and
// read without one by the signal handlers.
std::mutex registering;

Unfinished* Register(const char* path, int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return nullptr;
  std::lock_guard<std::mutex> hold(registering);
  for (Unfinished& slot : unfinished) {
    if (slot.path.load(std::memory_order_acquire) != nullptr) continue;
    slot.device = st.st_dev;
    slot.inode = st.st_ino;
    slot.path.store(path, std::memory_order_release);
    return &slot;
  }
  return nullptr;
}

Unfinished* SlotOf(const char* path) {
  for (Unfinished& slot : unfinished)
    if (slot.path.load(std::memory_order_acquire) == path) return &slot;
  return nullptr;
}


}  // namespace

void RemoveUnfinishedOutputs() { RemoveAllUnfinished(); }

// ---- Writing -------------------------------------------------------------------

bool OpenOutput(OutputFile* file, const char* path, OutputKind kind) {
  file->fd = -1;
  file->kind = kind;  // a line ends with "\n" here, in text as in binary data
  file->failed = false;
  file->used = 0;
  file->buffer = nullptr;
  file->tempPath[0] = '\0';
  // A symbolic link stays a link: the file replaces what it points to.
  struct stat existing;
  char target[PATH_MAX];
  if (lstat(path, &existing) == 0 && S_ISLNK(existing.st_mode) && realpath(path, target)) path = target;
  if (std::snprintf(file->path, sizeof file->path, "%s", path) >= static_cast<int>(sizeof file->path)) return false;
  const bool exists = stat(path, &existing) == 0;
  // Only a regular file can be replaced by one (not a directory, a FIFO, a device).
  if (exists && !S_ISREG(existing.st_mode)) return false;
  if (std::strlen(path) + 48 > sizeof file->tempPath) return false;

  HandleSignalsOnce();
  uint64_t seed = static_cast<uint64_t>(getpid()) * 0x9E3779B97F4A7C15u ^ static_cast<uint64_t>(time(nullptr)) ^
                  reinterpret_cast<uintptr_t>(file) ^ static_cast<uint64_t>(clock());
  seed |= 1;
  for (int attempt = 0; attempt < 100 && file->fd < 0; ++attempt) {
    TemporaryName(path, file->tempPath, sizeof file->tempPath, &seed);
    // Exclusive: never an existing file, never through a link; private until complete.
    file->fd = open(file->tempPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file->fd < 0 && errno != EEXIST) break;
  }
  if (file->fd < 0) return false;
  Unfinished* slot = Register(file->tempPath, file->fd);
  file->buffer = slot ? static_cast<char*>(std::malloc(kOutputBufferBytes)) : nullptr;
  if (!file->buffer) {
    struct stat own;
    if (fstat(file->fd, &own) == 0) RemoveOwn(file->tempPath, own.st_dev, own.st_ino);
    if (slot) slot->path.store(nullptr, std::memory_order_release);
    close(file->fd);
    file->fd = -1;
    return false;
  }
  // What the file gets when complete: the replaced file's owner and permissions,
  // or those a plainly created file would get.
  mode_t mask = umask(0);
  umask(mask);
  file->mode = exists ? existing.st_mode & 07777 : 0666 & ~mask;
  file->keepOwner = exists;
  file->owner = exists ? existing.st_uid : 0;
  file->group = exists ? existing.st_gid : 0;
  return true;
}

void WriteAll(OutputFile* file, const char* data, size_t left) {
  while (left > 0 && !file->failed) {
    ssize_t written = write(file->fd, data, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      file->failed = true;
      break;
    }
    data += written;
    left -= static_cast<size_t>(written);
  }
}

bool CloseOutput(OutputFile* file) {
  Flush(file);
  std::free(file->buffer);
  file->buffer = nullptr;
  struct stat own;
  bool ok = !file->failed && fstat(file->fd, &own) == 0;
  // The owner first: changing it may clear the set-user-ID bits that the mode then sets.
  if (ok && file->keepOwner && (own.st_uid != file->owner || own.st_gid != file->group)) {
    if (fchown(file->fd, file->owner, file->group) != 0) (void)!fchown(file->fd, static_cast<uid_t>(-1), file->group);
  }
  if (ok && fchmod(file->fd, file->mode) != 0) ok = false;
  if (close(file->fd) != 0) ok = false;
  file->fd = -1;
  Unfinished* slot = SlotOf(file->tempPath);
  if (ok) {
    // Renamed only while it is still the file created there.
    struct stat now;
    ok = lstat(file->tempPath, &now) == 0 && now.st_dev == own.st_dev && now.st_ino == own.st_ino &&
         rename(file->tempPath, file->path) == 0;
  }
  if (!ok && slot) RemoveOwn(file->tempPath, slot->device, slot->inode);
  if (slot) slot->path.store(nullptr, std::memory_order_release);
  return ok;
}

}  // namespace fileio
