// The reader's input text: the file mapped into memory, so that it is
// neither copied nor written into fresh pages; a gzip file is decompressed
// into one table, by libdeflate (about twice as fast as zlib). The file is
// opened and mapped through fileio.
#include <libdeflate.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "fileio/fileio.h"
#include "translator/reader.h"
#include "translator/run.h"

namespace {

bool IsGzip(const InputText& t) {
  return t.end - t.begin >= 2 && static_cast<unsigned char>(t.begin[0]) == 0x1f &&
         static_cast<unsigned char>(t.begin[1]) == 0x8b;
}

void Unmap(InputText* t) {
  if (t->mapped) fileio::UnmapInput(t->mapped, t->mappedBytes);
  t->mapped = nullptr;
  t->mappedBytes = 0;
}

// Decompresses the gzip members of the mapped file into one table, which
// becomes the text. Returns an empty text, or what is wrong with the data.
std::string Decompress(InputText* t, const std::string& what) {
  const char* in = t->begin;
  const size_t inSize = static_cast<size_t>(t->end - t->begin);
  // The last member's trailer holds its size modulo 2^32: usually the whole
  // text's, so one table of the right size is enough. Deflate makes at most
  // 1032 bytes of a byte, which bounds a size that is out of its wits.
  size_t capacity = 1;
  if (inSize >= 18) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(t->end - 4);
    capacity += s[0] | s[1] << 8 | s[2] << 16 | static_cast<size_t>(s[3]) << 24;
  }
  capacity = std::min(capacity, 1032 * inSize + 1);
  char* out = static_cast<char*>(AllocateTable(capacity, what.c_str()));
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  if (!d) ReportOutOfMemory(sizeof(void*), what.c_str());
  size_t consumed = 0, used = 0;
  std::string damage;
  // Member after member; a member that does not fit is decompressed again
  // into a table twice the size.
  while (consumed < inSize) {
    size_t memberIn = 0, memberOut = 0;
    libdeflate_result r = libdeflate_gzip_decompress_ex(d, in + consumed, inSize - consumed, out + used,
                                                        capacity - used, &memberIn, &memberOut);
    if (r == LIBDEFLATE_INSUFFICIENT_SPACE) {
      capacity *= 2;
      out = static_cast<char*>(ResizeTable(out, capacity, what.c_str()));
      continue;
    }
    if (r != LIBDEFLATE_SUCCESS) {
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

}  // namespace

bool OpenInputText(const char* path, InputText* t, std::string* damage) {
  // A run that ended early (input refused) leaves the mapping of its text;
  // any table of that run is freed with the run's others.
  Unmap(t);
  *t = InputText();
  static const char kEmpty[1] = "";
  t->begin = t->end = kEmpty;
  fileio::InputFile file;
  if (fileio::OpenInput(&file, path) != fileio::INPUT_OPENED) return false;
  const std::string what = std::string(" bytes of memory for ") + path + " in ReadVrml";
  size_t size = static_cast<size_t>(file.size);
  if (size > 0) {
    void* mapped = fileio::MapInput(file);
    if (mapped == nullptr) {
      fileio::CloseInput(&file);
      ReportOutOfMemory(size, what.c_str());
    }
    t->mapped = mapped;
    t->mappedBytes = size;
    t->begin = static_cast<const char*>(mapped);
    t->end = t->begin + size;
  }
  fileio::CloseInput(&file);
  damage->clear();
  if (IsGzip(*t)) *damage = Decompress(t, what);
  return true;
}

void CloseInputText(InputText* t) {
  Unmap(t);
  if (t->buffer) FreeTable(t->buffer);
  t->buffer = nullptr;
  t->begin = t->end = nullptr;
}
