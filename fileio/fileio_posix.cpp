// Reading regular files and writing files safely, on POSIX systems: every call
// of the operating system the programs make on files (fileio_windows.cpp is the
// same for Windows).
#include "fileio/fileio_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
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
#include <iterator>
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
// slot's folder and file identity are set before its name is published.
struct Unfinished {
  std::atomic<const char*> name{nullptr};
  int folder = -1;
  dev_t device = 0;
  ino_t inode = 0;
};
Unfinished unfinished[16];

// The lock of LockOutputs, read by the signal handlers too: the folder and the
// name are set before the descriptor is published.
std::atomic<int> lockFile{-1};
int lockFolder = -1;
char lockName[NAME_MAX + 1];

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Removes the file `name` in `folder` only if it is still the one created there.
void RemoveOwn(int folder, const char* name, dev_t device, ino_t inode) {
  struct stat st;
  if (fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == device && st.st_ino == inode)
    unlinkat(folder, name, 0);
}

// Removes the lock file while it is still held, so that a process waiting for
// it sees that it is gone and makes a new one.
void ReleaseLock() {
  int fd = lockFile.exchange(-1);
  if (fd < 0) return;
  struct stat held;
  if (fstat(fd, &held) == 0) RemoveOwn(lockFolder, lockName, held.st_dev, held.st_ino);
  close(fd);
  close(lockFolder);
}

void RemoveAllUnfinished() {
  for (Unfinished& slot : unfinished)
    if (const char* name = slot.name.load(std::memory_order_acquire)) RemoveOwn(slot.folder, name, slot.device, slot.inode);
  ReleaseLock();
}

void EndOnSignal(int signal) {
  RemoveAllUnfinished();
  ::signal(signal, SIG_DFL);
  raise(signal);  // delivered, with the default action, once this handler returns
}

// A write past the file size limit then fails with EFBIG, and the output with it.
void FailTheWrite(int) {}

// Every signal whose default action ends the process, but SIGKILL and SIGSTOP,
// which cannot be caught, and SIGXFSZ, which makes the write fail instead.
const int kEndingSignals[] = {
    SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE,
    SIGALRM, SIGTERM, SIGPROF, SIGSYS, SIGVTALRM, SIGXCPU,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

// Installed over the default action only: a program that ignores or handles
// a signal itself keeps doing so (ostrel ignores SIGPIPE, for one).
void Handle(int signal, void (*handler)(int)) {
  struct sigaction old;
  if (sigaction(signal, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL) return;
  struct sigaction now {};
  now.sa_handler = handler;
  sigemptyset(&now.sa_mask);
  sigaction(signal, &now, nullptr);
}

// Once, also when outputs are opened on several threads at the same time.
void HandleSignalsOnce() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    for (int s : kEndingSignals) Handle(s, EndOnSignal);
#ifdef SIGRTMIN
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) Handle(s, EndOnSignal);
#endif
    Handle(SIGXFSZ, FailTheWrite);
  });
}

// Slots are taken under a lock (outputs may be opened on several threads) and
// read without one by the signal handlers.
std::mutex registering;

Unfinished* Register(int folder, const char* name, int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return nullptr;
  std::lock_guard<std::mutex> hold(registering);
  for (Unfinished& slot : unfinished) {
    if (slot.name.load(std::memory_order_acquire) != nullptr) continue;
    slot.folder = folder;
    slot.device = st.st_dev;
    slot.inode = st.st_ino;
    slot.name.store(name, std::memory_order_release);
    return &slot;
  }
  return nullptr;
}

Unfinished* SlotOf(const char* name) {
  for (Unfinished& slot : unfinished)
    if (slot.name.load(std::memory_order_acquire) == name) return &slot;
  return nullptr;
}

// ---- Stale temporary files -------------------------------------------------------

// When the process `id` started, in seconds before now; false when it is not known.
bool ProcessAge(uint32_t id, double* age) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/%u/stat", static_cast<unsigned>(id));
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[2048];
  ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return false;
  text[n] = '\0';
  // The start time is field 22, counted in clock ticks since boot; fields 3
  // on follow the last ')' (the program's name, field 2, may hold any).
  const char* field = std::strrchr(text, ')');
  for (int i = 2; field && i < 22; ++i) field = std::strchr(field + 1, ' ');
  struct timespec boot;
  if (!field || clock_gettime(CLOCK_BOOTTIME, &boot) != 0) return false;
  double ticks = std::strtod(field + 1, nullptr);
  *age = static_cast<double>(boot.tv_sec) + boot.tv_nsec * 1e-9 - ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
  return true;
}

// Whether the process of `id` may still be writing a file last written
// `fileAge` seconds ago: it runs, and did before then (a second of slack for
// the clocks' rounding). An id reused by a later process does not keep it.
bool MayBeWriting(uint32_t id, double fileAge) {
  if (id > static_cast<uint32_t>(INT_MAX) || (kill(static_cast<pid_t>(id), 0) != 0 && errno == ESRCH)) return false;
  double processAge;
  return !ProcessAge(id, &processAge) || processAge + 1 >= fileAge;
}

// The folders this process wrote in, each as it left it (its modification
// time after its last change there), so that a folder is read again only when
// another process changed it meanwhile: writing many files into one folder
// reads it once. A folder removed and made again, even with the same inode
// number, has another time.
struct Visit {
  dev_t device;
  ino_t inode;
  struct timespec changed;
};
Visit visits[64];
size_t visitCount = 0;

Visit* VisitOf(const struct stat& folder) {
  for (size_t i = 0; i < visitCount && i < std::size(visits); ++i)
    if (visits[i].device == folder.st_dev && visits[i].inode == folder.st_ino) return &visits[i];
  return nullptr;
}

bool ChangedSinceLastVisit(int folder) {
  struct stat st;
  if (fstat(folder, &st) != 0) return false;
  std::lock_guard<std::mutex> hold(registering);
  const Visit* visit = VisitOf(st);
  return !visit || visit->changed.tv_sec != st.st_mtim.tv_sec || visit->changed.tv_nsec != st.st_mtim.tv_nsec;
}

// After this process changed the folder.
void NoteVisit(int folder) {
  struct stat st;
  if (fstat(folder, &st) != 0) return;
  std::lock_guard<std::mutex> hold(registering);
  Visit* visit = VisitOf(st);
  if (!visit) visit = &visits[visitCount++ % std::size(visits)];
  *visit = {st.st_dev, st.st_ino, st.st_mtim};
}

void RemoveStaleTemporaries(int folder) {
  if (!ChangedSinceLastVisit(folder)) return;
  int listing = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR* entries = fdopendir(listing);
  if (!entries) {
    close(listing);
    return;
  }
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  while (const dirent* entry = readdir(entries)) {
    uint32_t id;
    struct stat st;
    if (!IsTemporaryName(entry->d_name, &id) || fstatat(folder, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // A file as the writer leaves it: regular, one link, the user's own, private.
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != geteuid() || (st.st_mode & 07777) != 0600) continue;
    double age = static_cast<double>(now.tv_sec - st.st_mtim.tv_sec) + (now.tv_nsec - st.st_mtim.tv_nsec) * 1e-9;
    if (!MayBeWriting(id, age)) RemoveOwn(folder, entry->d_name, st.st_dev, st.st_ino);
  }
  closedir(entries);
}

// ---- Folders and links -----------------------------------------------------------

// A descriptor that names a folder, for the *at calls only: it needs no
// permission to read the folder.
#ifdef O_PATH
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// Opens the folder of `path` (relative to the folder `at`) and puts the
// name that follows it into `name`; -1 when the folder cannot be opened, or
// the path ends in "/" or holds a name of `room` bytes or more.
int OpenFolderOf(int at, const char* path, char* name, size_t room) {
  const char* last = PathFileName(path);
  size_t folderLength = static_cast<size_t>(last - path), nameLength = std::strlen(last);
  char folder[PATH_MAX];
  if (nameLength == 0 || nameLength >= room || folderLength >= sizeof folder) return -1;
  std::memcpy(name, last, nameLength + 1);
  std::memcpy(folder, path, folderLength);
  folder[folderLength] = '\0';
  return openat(at, folderLength ? folder : ".", kFolderFlags);
}

// Whether the kernel's fs.protected_symlinks lets a process follow a link of
// `owner` in `folder`: outside a sticky folder that everyone may write, only
// the link's owner's or the folder owner's. Applied whatever that setting,
// since the writer resolves the output's link itself.
bool MayFollow(const struct stat& folder, uid_t owner) {
  bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
  return !shared || owner == geteuid() || owner == folder.st_uid;
}

// Follows the links that `name` in `*folder` is, as far as they go and may be
// followed: `*folder` and `name` are then the file's own; `existing` holds it
// and `exists` says whether there is one. False when a link may not be
// followed, leads nowhere (loops, a folder that is not there) or the name
// cannot be looked up; `*folder` is then closed.
bool FollowLinks(int* folder, char* name, size_t room, struct stat* existing, bool* exists) {
  for (int links = 0; links <= 40; ++links) {
    if (fstatat(*folder, name, existing, AT_SYMLINK_NOFOLLOW) != 0) {
      *exists = false;
      if (errno == ENOENT) return true;
      break;
    }
    *exists = true;
    if (!S_ISLNK(existing->st_mode)) return true;
    struct stat here;
    char target[PATH_MAX];
    ssize_t length;
    if (fstat(*folder, &here) != 0 || !MayFollow(here, existing->st_uid) ||
        (length = readlinkat(*folder, name, target, sizeof target - 1)) <= 0)
      break;
    target[length] = '\0';
    int next = OpenFolderOf(*folder, target, name, room);
    close(*folder);
    *folder = next;
    if (next < 0) return false;
  }
  close(*folder);
  *folder = -1;
  return false;
}

// Undoes what OpenOutput did so far: the temporary file, its slot, the folder.
bool Abandon(OutputFile* file, Unfinished* slot) {
  if (file->fd >= 0) {
    struct stat own;
    if (fstat(file->fd, &own) == 0) RemoveOwn(file->folder, file->tempName, own.st_dev, own.st_ino);
    close(file->fd);
    file->fd = -1;
  }
  if (slot) slot->name.store(nullptr, std::memory_order_release);
  if (file->folder >= 0) close(file->folder);
  file->folder = -1;
  return false;
}

}  // namespace

void RemoveUnfinishedOutputs() { RemoveAllUnfinished(); }

// ---- Writing -------------------------------------------------------------------

bool OpenOutput(OutputFile* file, const char* path, OutputKind kind) {
  file->fd = -1;
  file->kind = kind;  // a line ends with "\n" here, in text as in binary data
  file->failed = false;
  file->used = 0;
  file->reserved = false;
  file->buffer = nullptr;
  file->tempName[0] = '\0';
  file->folder = OpenFolderOf(AT_FDCWD, path, file->name, sizeof file->name);
  if (file->folder < 0) return false;
  struct stat existing;
  bool exists;
  // A symbolic link stays a link: the file replaces what it points to.
  if (!FollowLinks(&file->folder, file->name, sizeof file->name, &existing, &exists)) return false;
  // Only a regular file can be replaced by one (not a directory, a FIFO, a
  // device); a name the file system cannot hold is found before writing.
  long longest = fpathconf(file->folder, _PC_NAME_MAX);
  if ((exists && !S_ISREG(existing.st_mode)) || std::strlen(file->name) > static_cast<size_t>(longest > 0 ? longest : NAME_MAX))
    return Abandon(file, nullptr);

  HandleSignalsOnce();
  RemoveStaleTemporaries(file->folder);
  uint64_t seed = static_cast<uint64_t>(getpid()) * 0x9E3779B97F4A7C15u ^ static_cast<uint64_t>(time(nullptr)) ^
                  reinterpret_cast<uintptr_t>(file) ^ static_cast<uint64_t>(clock());
  seed |= 1;
  for (int attempt = 0; attempt < 100 && file->fd < 0; ++attempt) {
    TemporaryName(file->name, static_cast<uint32_t>(getpid()), file->tempName, sizeof file->tempName, &seed);
    // Exclusive: never an existing file, never through a link; private until complete.
    file->fd = openat(file->folder, file->tempName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file->fd < 0 && errno != EEXIST) break;
  }
  if (file->fd < 0) return Abandon(file, nullptr);
  NoteVisit(file->folder);
  Unfinished* slot = Register(file->folder, file->tempName, file->fd);
  file->buffer = slot ? static_cast<char*>(std::malloc(kOutputBufferBytes)) : nullptr;
  if (!file->buffer) return Abandon(file, slot);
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

void ReserveOutput(OutputFile* file, uint64_t bytes) {
#ifdef __linux__
  // Room apart from the size, so that a file cut short is still the bytes written.
  // Room the file system found only in part is given back at once.
  struct stat own;
  if (bytes > 0 && bytes <= static_cast<uint64_t>(INT64_MAX) && !file->failed) {
    file->reserved = true;
    if (fallocate(file->fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes)) != 0 && fstat(file->fd, &own) == 0)
      (void)!ftruncate(file->fd, own.st_size);
  }
#else
  (void)file;
  (void)bytes;
#endif
}

bool CloseOutput(OutputFile* file) {
  Flush(file);
  std::free(file->buffer);
  file->buffer = nullptr;
  struct stat own;
  bool ok = !file->failed && fstat(file->fd, &own) == 0;
  // Cut at its own size, the file gives back the room past its end.
  if (ok && file->reserved) (void)!ftruncate(file->fd, own.st_size);
  // The owner first: changing it may clear the set-user-ID bits that the mode then sets.
  if (ok && file->keepOwner && (own.st_uid != file->owner || own.st_gid != file->group)) {
    if (fchown(file->fd, file->owner, file->group) != 0) (void)!fchown(file->fd, static_cast<uid_t>(-1), file->group);
  }
  if (ok && fchmod(file->fd, file->mode) != 0) ok = false;
  if (close(file->fd) != 0) ok = false;
  file->fd = -1;
  Unfinished* slot = SlotOf(file->tempName);
  if (ok) {
    // Renamed only while it is still the file created there.
    struct stat now;
    ok = fstatat(file->folder, file->tempName, &now, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(now, own) &&
         renameat(file->folder, file->tempName, file->folder, file->name) == 0;
  }
  if (!ok && slot) RemoveOwn(file->folder, file->tempName, slot->device, slot->inode);
  if (slot) slot->name.store(nullptr, std::memory_order_release);
  NoteVisit(file->folder);
  close(file->folder);
  file->folder = -1;
  return ok;
}

// ---- Outputs that belong together ---------------------------------------------

LockResult LockOutputs(const char* path, bool wait) {
  if (lockFile.load() >= 0) return LOCK_UNAVAILABLE;
  HandleSignalsOnce();
  char name[NAME_MAX + 1];
  int folder = OpenFolderOf(AT_FDCWD, path, name, sizeof name);
  if (folder < 0) return LOCK_UNAVAILABLE;
  LockFileName(name, lockName, sizeof lockName);
  for (;;) {
    // O_NONBLOCK: a FIFO of that name must not hold the program up.
    int fd = openat(folder, lockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    struct stat held, now;
    // Only the user's own file: one of another user's is no lock of this run.
    if (fd < 0 || fstat(fd, &held) != 0 || !S_ISREG(held.st_mode) || held.st_uid != geteuid()) {
      if (fd >= 0) close(fd);
      close(folder);
      return LOCK_UNAVAILABLE;
    }
    int taken;
    while ((taken = flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (taken != 0) {
      bool busy = errno == EWOULDBLOCK;
      close(fd);
      close(folder);
      return busy ? LOCK_BUSY : LOCK_UNAVAILABLE;
    }
    // The process that held it may have removed it meanwhile: then a new one is made.
    if (fstatat(folder, lockName, &now, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(now, held)) {
      lockFolder = folder;
      lockFile.store(fd);
      return LOCK_TAKEN;
    }
    close(fd);
  }
}

void UnlockOutputs() { ReleaseLock(); }

}  // namespace fileio
