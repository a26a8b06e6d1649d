// Inside fileio: what the shared part (fileio.cpp: the output buffer, temporary
// and lock file names, file names in paths) and each system's part (fileio_posix.cpp,
// fileio_windows.cpp, which make every call of the operating system) give
// each other.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fileio/fileio.h"

namespace fileio {

constexpr size_t kOutputBufferBytes = size_t{1} << 20;

// System part: writes `length` bytes to the file (with the system's line ends for
// a text file); sets `failed` when a write fails.
void WriteAll(OutputFile* file, const char* data, size_t length);

// Shared part: writes what is buffered.
void Flush(OutputFile* file);
// The temporary file's name beside `path`: at most 32 bytes of the target's
// name (cut between characters), a dot, the id of the writing process, a dash,
// six random letters or digits and ".tmp" ("a.nas.4711-Gh3kQz.tmp"), so that it
// never exceeds a file system's longest name however long the target's is.
void TemporaryName(const char* path, uint32_t process, char* out, size_t room, uint64_t* seed);
// Whether a file name has the pattern of TemporaryName, and the process id it holds.
bool IsTemporaryName(const char* name, uint32_t* process);
// The longest name of a lock file beside a target of `name` (see LockOutputs):
// "." + at most `room` - 7 bytes of the name (cut between characters) + ".lock".
void LockFileName(const char* name, char* out, size_t room);

}  // namespace fileio
