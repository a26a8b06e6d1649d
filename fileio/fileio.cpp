// What writing files does alike on every system: the output buffer, the
// temporary file's name, and the file name in a path.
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

void TemporaryName(const char* path, char* out, size_t room, uint64_t* seed) {
  const char* name = PathFileName(path);
  size_t folder = static_cast<size_t>(name - path);
  size_t keep = std::strlen(name);
  if (keep > 32) {
    keep = 32;
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;  // not inside a UTF-8 character
  }
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  char random[7];
  for (int i = 0; i < 6; ++i) {
    *seed ^= *seed << 13, *seed ^= *seed >> 7, *seed ^= *seed << 17;
    random[i] = kLetters[*seed % 62];
  }
  random[6] = '\0';
  std::snprintf(out, room, "%.*s%.*s.%s.tmp", static_cast<int>(folder), path, static_cast<int>(keep), name, random);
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
