// What writing files does alike on every system: the output buffer, the
// names of temporary and lock files, and the file name in a path.
#include <cstdio>
#include <cstring>

#include "fileio/fileio_system.h"

namespace fileio {

const char* PathFileName(const char* path) {
  const char* name = path;
  for (const char* c = path; *c; ++c) {
#ifdef _WIN32
    if (*c == '\\') name = c + 1;
#endif
    if (*c == '/') name = c + 1;
  }
  return name;
}

namespace {

// How many bytes of `name` fit in `room`, cut between UTF-8 characters.
size_t Cut(const char* name, size_t room) {
  size_t keep = std::strlen(name);
  if (keep <= room) return keep;
  keep = room;
  while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  return keep;
}

constexpr char kTemporaryEnd[] = ".tmp";
constexpr size_t kRandomLetters = 6;

bool IsLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

void TemporaryName(const char* path, uint32_t process, char* out, size_t room, uint64_t* seed) {
  const char* name = PathFileName(path);
  size_t folder = static_cast<size_t>(name - path);
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  char random[kRandomLetters + 1];
  for (size_t i = 0; i < kRandomLetters; ++i) {
    *seed ^= *seed << 13, *seed ^= *seed >> 7, *seed ^= *seed << 17;
    random[i] = kLetters[*seed % 62];
  }
  random[kRandomLetters] = '\0';
  std::snprintf(out, room, "%.*s%.*s.%u-%s%s", static_cast<int>(folder), path, static_cast<int>(Cut(name, 32)), name,
                static_cast<unsigned>(process), random, kTemporaryEnd);
}

bool IsTemporaryName(const char* name, uint32_t* process) {
  // Read from the end: the target's name before the process id may hold anything.
  size_t length = std::strlen(name), end = sizeof kTemporaryEnd - 1;
  if (length < end + kRandomLetters + 4 || std::strcmp(name + length - end, kTemporaryEnd) != 0) return false;
  const char* dash = name + length - end - kRandomLetters - 1;
  for (const char* c = dash + 1; c < dash + 1 + kRandomLetters; ++c)
    if (!IsLetterOrDigit(*c)) return false;
  if (*dash != '-') return false;
  const char* digits = dash;
  while (digits > name && digits[-1] >= '0' && digits[-1] <= '9') --digits;
  // A dot before the id, a name before the dot, an id of 1 to 10 digits without a leading zero.
  if (digits == dash || dash - digits > 10 || *digits == '0' || digits - name < 2 || digits[-1] != '.') return false;
  uint64_t id = 0;
  for (const char* c = digits; c < dash; ++c) id = id * 10 + static_cast<uint64_t>(*c - '0');
  if (id > UINT32_MAX) return false;
  *process = static_cast<uint32_t>(id);
  return true;
}

void LockFileName(const char* name, char* out, size_t room) {
  std::snprintf(out, room, ".%.*s.lock", static_cast<int>(Cut(name, room - 7)), name);
}

void Flush(OutputFile* file) {
  WriteAll(file, file->buffer, file->used);
  file->used = 0;
}

char* Reserve(OutputFile* file, size_t bytes) {
  // After a failed write the buffer is only reused, so callers need no checks.
  if (file->failed || file->used + bytes > kOutputBufferBytes) Flush(file);
  return file->buffer + file->used;
}

void Advance(OutputFile* file, char* end) { file->used = static_cast<size_t>(end - file->buffer); }

void WriteBlock(OutputFile* file, const char* text, size_t length) {
  Flush(file);
  WriteAll(file, text, length);
}

void WriteText(OutputFile* file, const char* text, size_t length) {
  while (length > 0) {
    size_t piece = length < kOutputBufferBytes / 2 ? length : kOutputBufferBytes / 2;
    char* p = Reserve(file, piece);
    std::memcpy(p, text, piece);
    Advance(file, p + piece);
    text += piece;
    length -= piece;
  }
}

void WriteText(OutputFile* file, const char* text) { WriteText(file, text, std::strlen(text)); }

}  // namespace fileio
