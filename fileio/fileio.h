// Files in and out, the one way every program here opens what it reads and
// writes what it makes (ostrel, the imaging toolkit, imgtool).
//
// Reading: only regular files are opened; a FIFO, a device or a directory is
// refused without blocking and without reading.
//
// Writing: an output file is written into a temporary file created
// exclusively beside its target (never following a link, its name short
// enough for any file system and holding the id of the process writing it),
// then renamed over the target, so a failed or interrupted write never leaves
// half a file where a complete one stood, nor a temporary file. The folder is
// opened once and the temporary file is created, renamed and removed in it by
// descriptor, so a folder swapped for a link during the write changes nothing.
// A name longer than the folder's file system takes is refused before
// anything is written. A target that is a symbolic link stays one: the file
// it points to is replaced; but a link in a sticky folder that everyone may
// write (as /tmp) is followed only where the kernel's fs.protected_symlinks
// would follow it, that is when it is the user's own or the folder owner's.
// A replaced file keeps its permissions, and its owner where the process may
// set it. The temporary file is removed on every failure, when the program
// ends early (RemoveUnfinishedOutputs), and on every signal whose default
// action ends the process (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM,
// SIGUSR1, ...; the signal then ends the program as before); when a write
// passes the file size limit, SIGXFSZ makes the write fail instead of ending
// the program. Temporary files that a process ended by SIGKILL left behind
// are removed when an output is next opened in their folder (read once, and
// again only after another process changed it): those of this pattern, the user's own and private, whose
// process no longer runs or started after the file was last written. Nothing
// that is not such a temporary file (or the lock file below) is ever deleted.
//
// On Windows the temporary file is renamed over the target with MoveFileExA,
// removed on Ctrl+C and Ctrl+Break and when the console closes, and a text
// file's lines end with CR LF; stale temporary files are removed as on POSIX
// systems, the lock is a named mutex, and permissions, links and folders
// swapped during a write are Windows' own affair there.
//
// Every call of the operating system is in fileio_posix.cpp or fileio_windows.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fileio {

// ---- Reading -------------------------------------------------------------------

enum InputResult { INPUT_OPENED, INPUT_MISSING, INPUT_NOT_REGULAR, INPUT_UNREADABLE };

struct InputFile {
  int fd;
  uint64_t size;
};

// Opens a regular file for reading; INPUT_OPENED, or why not.
InputResult OpenInput(InputFile* file, const char* path);
// Reads `bytes` bytes at `offset`; false when the file holds fewer or a read fails.
bool ReadInput(const InputFile& file, uint64_t offset, void* buffer, size_t bytes);
void CloseInput(InputFile* file);
// The whole file (of at least one byte) mapped into memory, read-only; null when
// it cannot be mapped. The mapping outlives CloseInput; it goes
// with UnmapInput.
void* MapInput(const InputFile& file);
void UnmapInput(void* mapped, size_t bytes);
// What tells one version of a file from another: two opens of a file that was
// not changed between them give the same identity.
struct InputIdentity {
  uint64_t device, file, size, modified;  // modified: the last write, in the system's finest unit
  bool operator==(const InputIdentity&) const = default;
};
InputIdentity IdentifyInput(const InputFile& file);

// ---- Writing -------------------------------------------------------------------

// What an output holds: text is written with the system's line ends ("\n"
// becomes "\r\n" on Windows), binary data as it is.
enum OutputKind { OUTPUT_BINARY, OUTPUT_TEXT };

struct OutputFile {
  int fd;
  int folder;            // POSIX: the folder the file goes into, opened once (-1 on Windows)
  OutputKind kind;
  bool failed;           // a write failed; nothing more is written
  // The file's final and temporary names: on POSIX names in `folder` (that of
  // a link's target for a link), on Windows paths.
  char name[4096];
  char tempName[4096];
  char* buffer;
  size_t used;
  uint32_t mode;         // the permissions the file gets when complete
  bool keepOwner;        // it replaces a file: give it that file's owner and group, where allowed
  uint32_t owner, group;
  bool reserved;         // room was asked for on the disk (ReserveOutput)
};

// Creates the temporary file; false when it cannot be created, the name is
// too long, a link may not be followed, or the target could never be replaced
// by a file (a directory, a FIFO, a device); nothing is left behind then.
bool OpenOutput(OutputFile* file, const char* path, OutputKind kind = OUTPUT_BINARY);

// Room for at least `bytes` characters (at most 512 KiB) in the file's
// buffer; hand the end of what was put there to Advance.
char* Reserve(OutputFile* file, size_t bytes);
void Advance(OutputFile* file, char* end);

void WriteText(OutputFile* file, const char* text, size_t length);
void WriteText(OutputFile* file, const char* text);
// Writes a large block straight to the file, after what is buffered.
void WriteBlock(OutputFile* file, const char* text, size_t length);

// Asks the file system for room for `bytes` bytes of the file, where it
// keeps room apart from the file's size (Linux): writes into room set apart
// before are cheaper. A file that ends shorter gives the rest back when it is
// closed; one that gets no room is written all the same.
void ReserveOutput(OutputFile* file, uint64_t bytes);

// Writes what is buffered and renames the file into place; false when any
// write, the close or the rename failed (the temporary file is then removed
// and the target is as it was).
bool CloseOutput(OutputFile* file);

// Removes the temporary files of every output still open, and gives up the
// lock of LockOutputs, for a program about to end before closing them.
void RemoveUnfinishedOutputs();

// ---- Outputs that belong together ---------------------------------------------

// An advisory lock for writing a set of outputs, so that two programs writing
// the same set at once take turns instead of mixing their files. It is named
// after `path`, one file of the set (on POSIX systems a lock file ".NAME.lock"
// beside it, the user's own, removed when the lock is given up; on Windows a
// named mutex) and held until UnlockOutputs, RemoveUnfinishedOutputs or the
// end of the process, also a process killed. One lock per process.
enum LockResult {
  LOCK_TAKEN,
  LOCK_BUSY,         // another process holds it (only when not asked to wait)
  LOCK_UNAVAILABLE,  // none can be made (no such folder, a lock file not the user's own), or one is held already
};
LockResult LockOutputs(const char* path, bool wait);
void UnlockOutputs();

// ---- Paths ---------------------------------------------------------------------

// The file name in a path: what follows its last folder separator ("/", and on
// Windows "\\" too), or the whole path when it has none.
const char* PathFileName(const char* path);

}  // namespace fileio
