// The reader's input text: the file mapped into memory, so that it is
// neither copied nor written into fresh pages; a gzip file is decompressed
// into one table, by libdeflate (about twice as fast as zlib). The file is
// opened and mapped through fileio, and stays open while it is mapped, so
// that a change made meanwhile is seen: a cut that would make a read of the
// mapping end the process gives zeros instead (os.h), and the file's stamp
// is taken again before the mapping goes. Which reader the text goes to is
// told by its first bytes.
#include <libdeflate.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "fileio/fileio.h"
#include "translator/os.h"
#include "translator/reader.h"
#include "translator/run.h"

#ifdef OSTREL_RUN_HOOKS
void (*InputMappedHook)(const char* path) = nullptr;
#endif

namespace {

bool IsGzip(const InputText& t) {
  return t.end - t.begin >= 2 && static_cast<unsigned char>(t.begin[0]) == 0x1f &&
         static_cast<unsigned char>(t.begin[1]) == 0x8b;
}

void Unmap(InputText* t) {
  InputChanged(t);
  if (t->mapped) {
    UnguardMapping();
    // The pages of a large file given back by the workers first, in parts
    // of whole pages: unmapping them alone takes one core.
    const size_t pageBytes = 4096, pages = (t->mappedBytes + pageBytes - 1) / pageBytes;
    char* mapped = static_cast<char*>(t->mapped);
    ParallelFor(pages, size_t{1} << 12, [mapped](size_t begin, size_t end, int) {
      ReleaseMappedPages(mapped + begin * pageBytes, (end - begin) * pageBytes);
    });
    fileio::UnmapInput(t->mapped, t->mappedBytes);
  }
  fileio::CloseInput(&t->file);
  t->mapped = nullptr;
  t->mappedBytes = 0;
}

// Decompresses the gzip members of the mapped file into one table, which
// becomes the text. Returns an empty text, or what is wrong with the data.
std::string Decompress(InputText* t, const char* path, const std::string& what) {
  const char* in = t->begin;
  const size_t inSize = static_cast<size_t>(t->end - t->begin);
  const size_t limit = (size_t{1} << 20) + kMaxInflation * inSize;
  // The last member's trailer holds its size modulo 2^32: usually the whole
  // text's, so one table of the right size is enough. (It cannot refuse a
  // file by itself: the last bytes of damaged data are no trailer.)
  size_t capacity = 1;
  if (inSize >= 18) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(t->end - 4);
    capacity += s[0] | s[1] << 8 | s[2] << 16 | static_cast<size_t>(s[3]) << 24;
  }
  capacity = std::min(capacity, limit + 1);
  const std::string tooLarge = "its gzip data inflates to more than " + std::to_string(kMaxInflation) +
                               " times the file's size, which no mesh file does";
  char* out = static_cast<char*>(AllocateTable(capacity, what.c_str()));
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  if (!d) ReportOutOfMemory(sizeof(void*), what.c_str());
  size_t consumed = 0, used = 0;
  std::string damage;
  // Member after member; a member that does not fit is decompressed again
  // into a table twice the size, up to one byte beyond the limit.
  while (consumed < inSize) {
    size_t memberIn = 0, memberOut = 0;
    libdeflate_result r = libdeflate_gzip_decompress_ex(d, in + consumed, inSize - consumed, out + used,
                                                        capacity - used, &memberIn, &memberOut);
    if (r == LIBDEFLATE_INSUFFICIENT_SPACE && capacity <= limit) {
      capacity = std::min(2 * capacity, limit + 1);
      out = static_cast<char*>(ResizeTable(out, capacity, what.c_str()));
      continue;
    }
    if ((r == LIBDEFLATE_INSUFFICIENT_SPACE || used + memberOut > limit) && !InputChanged(t)) {
      libdeflate_free_decompressor(d);
      RejectInput(path, tooLarge);
    }
    if (r != LIBDEFLATE_SUCCESS || used + memberOut > limit) {
      damage = "the gzip data is damaged or incomplete";
      break;
    }
    consumed += memberIn;
    used += memberOut;
    // Anything but another member after the data is ignored, as gzip does.
    if (inSize - consumed < 2 || static_cast<unsigned char>(in[consumed]) != 0x1f ||
        static_cast<unsigned char>(in[consumed + 1]) != 0x8b)
      break;
  }
  libdeflate_free_decompressor(d);
  Unmap(t);
  t->buffer = out;
  t->begin = out;
  t->end = out + used;
  return damage;
}

bool StartsWith(const char* p, const char* end, const char* word) {
  const size_t n = strlen(word);
  return static_cast<size_t>(end - p) >= n && memcmp(p, word, n) == 0;
}

// The same with the letters of `word` (lower case) in either case.
bool StartsWithAnyCase(const char* p, const char* end, const char* word) {
  const size_t n = strlen(word);
  if (static_cast<size_t>(end - p) < n) return false;
  for (size_t i = 0; i < n; ++i)
    if ((p[i] | 0x20) != word[i]) return false;
  return true;
}

bool IsWordEnd(const char* p, const char* end) {
  return p == end || *p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\v' || *p == '\f';
}

// OFF's header keyword: [ST][C][N][4][n]OFF.
bool IsOffKeyword(const char* p, const char* end) {
  for (const char* prefix : {"ST", "C", "N", "4", "n"})
    if (StartsWith(p, end, prefix)) p += strlen(prefix);
  return StartsWith(p, end, "OFF") && IsWordEnd(p + 3, end);
}

// The statements an OBJ file begins with, once its comments are passed.
bool IsObjStatement(const char* p, const char* end) {
  for (const char* word : {"v", "vt", "vn", "vp", "f", "o", "g", "s", "l", "p", "mtllib", "usemtl"})
    if (StartsWith(p, end, word) && IsWordEnd(p + strlen(word), end)) return true;
  return false;
}

}  // namespace

InputFormat FormatOf(const char* begin, const char* end) {
  const size_t size = static_cast<size_t>(end - begin);
  // A binary STL: an 80-byte header (which may well begin with "solid"), the
  // number of triangles, 50 bytes each; only the size tells it.
  if (size >= 84) {
    const unsigned char* c = reinterpret_cast<const unsigned char*>(begin + 80);
    const uint64_t count = c[0] | c[1] << 8 | c[2] << 16 | static_cast<uint64_t>(c[3]) << 24;
    if (84 + 50 * count == size) return InputFormat::kBinaryStl;
  }
  const char* p = begin;
  if (StartsWith(p, end, "\xEF\xBB\xBF")) p += 3;  // a UTF-8 byte order mark
  if (StartsWith(p, end, "ply") && (p + 3 == end || p[3] == '\n' || p[3] == '\r')) return InputFormat::kPly;
  if (StartsWith(p, end, "#VRML") || StartsWith(p, end, "#X3D")) return InputFormat::kVrml;
  // The first word after blank lines and comment lines.
  for (;;) {
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\v' || *p == '\f')) ++p;
    if (p == end || *p != '#') break;
    while (p < end && *p != '\n' && *p != '\r') ++p;
  }
  if (IsOffKeyword(p, end)) return InputFormat::kOff;
  if (IsObjStatement(p, end)) return InputFormat::kObj;
  if (StartsWithAnyCase(p, end, "solid") && IsWordEnd(p + 5, end)) return InputFormat::kAsciiStl;
  // Binary data that is no binary STL either: its reader tells why.
  if (size >= 84 && memchr(begin, '\0', 84)) return InputFormat::kBinaryStl;
  return InputFormat::kVrml;
}

const char kEmpty[1] = "";

void AbandonInputText(InputText* t) {
  Unmap(t);
  *t = InputText();
  t->begin = t->end = kEmpty;
}

bool ReadInputText(const char* path, InputText* t, std::string* damage) {
  AbandonInputText(t);
  fileio::InputFile file;
  if (fileio::OpenInput(&file, path) != fileio::INPUT_OPENED) return false;
  const std::string what = std::string(" bytes of memory for ") + path + " in ReadVrml";
  const size_t size = static_cast<size_t>(file.size);
  if (size > 0) {
    char* bytes = static_cast<char*>(AllocateTable(size, what.c_str()));
    const bool read = fileio::ReadInput(file, 0, bytes, size);
    fileio::CloseInput(&file);
    if (!read) {
      FreeTable(bytes);
      return false;
    }
    t->buffer = bytes;
    t->begin = bytes;
    t->end = bytes + size;
  } else {
    fileio::CloseInput(&file);
  }
  damage->clear();
  if (IsGzip(*t)) {
    char* compressed = t->buffer;
    *damage = Decompress(t, path, what);
    FreeTable(compressed);
  }
  return true;
}

bool OpenInputText(const char* path, InputText* t, std::string* damage) {
  // A run that ended early (input refused) leaves the mapping of its text;
  // any table of that run is freed with the run's others.
  AbandonInputText(t);
  if (fileio::OpenInput(&t->file, path) != fileio::INPUT_OPENED) return false;
  const std::string what = std::string(" bytes of memory for ") + path + " in ReadVrml";
  size_t size = static_cast<size_t>(t->file.size);
  if (size > 0 && StampOf(t->file.fd, &t->stamp)) {
    void* mapped = fileio::MapInput(t->file);
    if (mapped == nullptr) {
      fileio::CloseInput(&t->file);
      ReportOutOfMemory(size, what.c_str());
    }
    GuardMapping(mapped, size);
    t->mapped = mapped;
    t->mappedBytes = size;
    t->begin = static_cast<const char*>(mapped);
    t->end = t->begin + size;
#ifdef OSTREL_RUN_HOOKS
    if (InputMappedHook) InputMappedHook(path);
#endif
  } else {
    fileio::CloseInput(&t->file);
  }
  damage->clear();
  if (IsGzip(*t)) *damage = Decompress(t, path, what);
  return true;
}

bool InputChanged(InputText* t) {
  if (t->mapped) {
    FileStamp now;
    if (MappingFaulted() || !StampOf(t->file.fd, &now) || !(now == t->stamp)) t->changed = true;
  }
  return t->changed;
}

void CloseInputText(InputText* t) {
  Unmap(t);
  if (t->buffer) FreeTable(t->buffer);
  t->buffer = nullptr;
  t->begin = t->end = nullptr;
}
