#include "textout.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "run.h"

char* PutScientific(char* p, double v) {
  return std::to_chars(p, p + 32, v, std::chars_format::scientific, 6).ptr;
}

// The real form with an implied exponent: as many mantissa digits as fit in
// eight characters beside the sign and the exponent ("1.2346+8", "-1.2+300").
static char* PutImpliedExponent(char* p, double v) {
  bool negative = v < 0;
  int exponentDigits = 1;
  for (;;) {
    int decimals = 8 - negative - 3 - exponentDigits;
    char text[64];
    snprintf(text, sizeof text, "%.*e", decimals, v);
    char* e = strchr(text, 'e');
    int exponent = atoi(e + 1);
    char digits[16];
    int n = snprintf(digits, sizeof digits, "%d", exponent < 0 ? -exponent : exponent);
    if (n != exponentDigits) {  // rounding carried into another exponent digit
      exponentDigits = n;
      continue;
    }
    size_t mantissa = static_cast<size_t>(e - text);
    memcpy(p, text, mantissa);
    p += mantissa;
    *p++ = exponent < 0 ? '-' : '+';
    memcpy(p, digits, n);
    return p + n;
  }
}

char* PutFixed8(char* p, double v) {
  char text[400];  // "%f" of the largest double has 309 integer digits
  char* end = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 6).ptr;
  size_t length = static_cast<size_t>(end - text);
  size_t integerPart = static_cast<size_t>(static_cast<char*>(memchr(text, '.', length)) - text);
  if (integerPart > 8) return PutImpliedExponent(p, v);
  if (length >= 8) {
    memcpy(p, text, 8);
  } else {
    memset(p, ' ', 8 - length);
    memcpy(p + 8 - length, text, length);
  }
  return p + 8;
}

char* PutInt8(char* p, int32_t v) {
  if (v >= 0 && v <= 99999999) {  // the only values the writers have; digits from the right
    static const char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    char* q = p + 8;
    uint32_t u = static_cast<uint32_t>(v);
    while (u >= 100) {
      q -= 2;
      memcpy(q, kPairs + 2 * (u % 100), 2);
      u /= 100;
    }
    if (u >= 10) {
      q -= 2;
      memcpy(q, kPairs + 2 * u, 2);
    } else {
      *--q = static_cast<char>('0' + u);
    }
    memset(p, ' ', static_cast<size_t>(q - p));
    return p + 8;
  }
  char text[16];
  char* end = std::to_chars(text, text + sizeof text, v).ptr;
  size_t length = static_cast<size_t>(end - text);
  if (length < 8) {
    memset(p, ' ', 8 - length);
    p += 8 - length;
  }
  memcpy(p, text, length);
  return p + length;
}

char* PutInt(char* p, int64_t v) { return std::to_chars(p, p + 24, v).ptr; }

void FormatTimestamp(char out[25]) {
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  if (strftime(out, 25, "%a %b %e %H:%M:%S %Y", &local) == 0) out[0] = '\0';
}

static const size_t kBufferBytes = size_t{1} << 20;

bool OpenOutput(OutputFile* file, const char* path) {
  file->fd = -1;
  file->failed = false;
  file->used = 0;
  file->buffer = nullptr;
  // A symbolic link stays a link: the file replaces what it points to.
  struct stat existing;
  char target[PATH_MAX];
  if (lstat(path, &existing) == 0 && S_ISLNK(existing.st_mode) && realpath(path, target)) path = target;
  if (snprintf(file->path, sizeof file->path, "%s", path) >= static_cast<int>(sizeof file->path)) return false;
  snprintf(file->tempPath, sizeof file->tempPath, "%s.XXXXXX", path);
  bool exists = stat(path, &existing) == 0;
  // A directory of that name could never be replaced by the file.
  if (exists && S_ISDIR(existing.st_mode)) return false;
  file->fd = mkstemp(file->tempPath);
  if (file->fd < 0) return false;
  RemoveIfTheRunEnds(file->tempPath);
  // mkstemp makes the file private; give it the permissions of the file it
  // replaces, or those a plainly created file would get.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(file->fd, exists ? existing.st_mode & 07777 : 0666 & ~mask);
  file->buffer = static_cast<char*>(malloc(kBufferBytes));
  if (!file->buffer) {
    close(file->fd);
    unlink(file->tempPath);
    KeepIfTheRunEnds(file->tempPath);
    return false;
  }
  return true;
}

static void WriteAll(OutputFile* file, const char* data, size_t left) {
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

static void Flush(OutputFile* file) {
  WriteAll(file, file->buffer, file->used);
  file->used = 0;
}

char* Reserve(OutputFile* file, size_t bytes) {
  // After a failed write the buffer is only reused, so callers need no checks.
  if (file->failed || file->used + bytes > kBufferBytes) Flush(file);
  return file->buffer + file->used;
}

void Advance(OutputFile* file, char* end) { file->used = static_cast<size_t>(end - file->buffer); }

void WriteBlock(OutputFile* file, const char* text, size_t length) {
  Flush(file);
  WriteAll(file, text, length);
}

void WriteText(OutputFile* file, const char* text, size_t length) {
  while (length > 0) {
    size_t piece = length < kBufferBytes / 2 ? length : kBufferBytes / 2;
    char* p = Reserve(file, piece);
    memcpy(p, text, piece);
    Advance(file, p + piece);
    text += piece;
    length -= piece;
  }
}

void WriteText(OutputFile* file, const char* text) { WriteText(file, text, strlen(text)); }

bool CloseOutput(OutputFile* file) {
  Flush(file);
  free(file->buffer);
  file->buffer = nullptr;
  bool ok = !file->failed;
  if (close(file->fd) != 0) ok = false;
  if (ok && rename(file->tempPath, file->path) != 0) ok = false;
  if (!ok) unlink(file->tempPath);
  KeepIfTheRunEnds(file->tempPath);
  return ok;
}
