// DCX: the magic 987654321, a table of absolute page offsets ended by 0 (at most
// 1023 pages), then PCX pages. A page ends at the next larger offset of the
// table or at the end of the file; offsets need not ascend.
#include <algorithm>
#include <cstring>

#include "toolkit/files/codec.h"

namespace {

constexpr uint32_t kDcxMagic = 987654321;

// The table's offsets, from the first bytes of the file; fails on a table that
// is cut off or has no end.
int32_t ReadTable(ByteSpan head, std::vector<uint32_t>* offsets) {
  offsets->clear();
  for (size_t i = 0; i < 1024; ++i) {
    size_t at = 4 + 4 * i;
    if (at + 4 > head.size) return TK_ERR_TRUNCATED;  // head holds the whole table unless the file is shorter
    uint32_t offset = ReadU32LE(head.data + at);
    if (offset == 0) return offsets->empty() ? TK_ERR_NO_PAGE : TK_SUCCESS;
    offsets->push_back(offset);
  }
  return TK_ERR_CORRUPT;
}

int32_t ReadTable(const ByteSource& file, std::vector<uint32_t>* offsets) {
  uint8_t head[kProbeBytes];
  const size_t n = static_cast<size_t>(std::min<uint64_t>(file.size, kProbeBytes));
  if (!file.Read(0, head, n)) return TK_ERR_OPEN;
  return ReadTable(ByteSpan{head, n}, offsets);
}

// Where page `page` lies, by the table.
int32_t Extent(const std::vector<uint32_t>& offsets, uint64_t fileSize, int32_t page, PageLocation* at) {
  if (page < 1 || static_cast<size_t>(page) > offsets.size()) return TK_ERR_NO_PAGE;
  const uint64_t tableEnd = 4 + 4 * (offsets.size() + 1);
  const uint64_t start = offsets[page - 1];
  // A page starting inside the table or without room for a PCX header is unusable.
  if (start < tableEnd || start + 128 > fileSize) return TK_ERR_NO_PAGE;
  uint64_t stop = fileSize;
  for (uint32_t other : offsets)
    if (other > start && other < stop) stop = other;
  *at = {page, start, stop};
  return TK_SUCCESS;
}

}  // namespace

bool IsDcx(ByteSpan head) { return head.size >= 4 && ReadU32LE(head.data) == kDcxMagic; }

int32_t DcxPageCount(const ByteSource& file, PageTable* table) {
  std::vector<uint32_t> offsets;
  int32_t r = ReadTable(file, &offsets);
  table->count = r == TK_SUCCESS ? static_cast<int32_t>(offsets.size()) : 0;
  return r;
}

int32_t DcxLocatePage(const ByteSource& file, int32_t page, PageLocation* at) {
  std::vector<uint32_t> offsets;
  if (int32_t r = ReadTable(file, &offsets); r != TK_SUCCESS) return r;
  return Extent(offsets, file.size, std::min(page, static_cast<int32_t>(offsets.size())), at);
}

int32_t DcxDecodePage(const ByteSource& file, const PageLocation& at, BitmapRecord* bitmap) {
  if (at.end - at.begin > static_cast<uint64_t>(TK_MAX_FILE_BYTES)) return TK_ERR_TOO_LARGE;
  const size_t size = static_cast<size_t>(at.end - at.begin);
  if (file.memory.data) return DecodePcx({file.memory.data + at.begin, size}, bitmap);
  FileBytes bytes;
  if (!bytes.Allocate(size)) return TK_ERR_NO_MEMORY;
  if (!file.Read(at.begin, bytes.data, size)) return TK_ERR_OPEN;
  return DecodePcx(bytes.Span(), bitmap);
}

int32_t DcxPages(ByteSpan file, std::vector<ByteSpan>* pages) {
  std::vector<uint32_t> offsets;
  if (int32_t r = ReadTable(file, &offsets); r != TK_SUCCESS) return r;
  pages->clear();
  for (int32_t page = 1; page <= static_cast<int32_t>(offsets.size()); ++page) {
    PageLocation at{};
    if (int32_t r = Extent(offsets, file.size, page, &at); r != TK_SUCCESS) return r;
    pages->push_back({file.data + at.begin, static_cast<size_t>(at.end - at.begin)});
  }
  return TK_SUCCESS;
}

int32_t DcxEditPages(ByteSpan old, ByteSpan page, uint8_t pageFlags, int32_t count, std::vector<uint8_t>* out) {
  std::vector<ByteSpan> pages;
  if (old.size > 0)
    if (int32_t r = DcxPages(old, &pages); r != TK_SUCCESS) return r;
  if (int32_t r = EditPageList(&pages, page, pageFlags, count); r != TK_SUCCESS) return r;
  return EncodeDcx(pages, out);
}

int32_t EncodeDcx(const std::vector<ByteSpan>& pages, std::vector<uint8_t>* out) {
  if (pages.empty()) return TK_ERR_ARGUMENT;
  if (pages.size() > static_cast<size_t>(TK_MAX_PAGES)) return TK_ERR_PAGE_TABLE_FULL;
  // A page listed more than once (the same bytes) is stored once, and its
  // entries all point there.
  std::vector<size_t> stored(pages.size());  // the entry whose bytes each entry shares
  std::vector<uint32_t> offsets(pages.size());
  uint64_t total = 4 + 4 * (pages.size() + 1);
  for (size_t i = 0; i < pages.size(); ++i) {
    stored[i] = i;
    for (size_t j = 0; j < i && stored[i] == i; ++j)
      if (pages[j].data == pages[i].data && pages[j].size == pages[i].size) stored[i] = stored[j];
    if (stored[i] != i) {
      offsets[i] = offsets[stored[i]];
      continue;
    }
    if (total + pages[i].size > static_cast<uint64_t>(TK_MAX_FILE_BYTES)) return TK_ERR_TOO_LARGE;
    offsets[i] = static_cast<uint32_t>(total);
    total += pages[i].size;
  }
  out->clear();
  out->reserve(total);
  PutU32LE(*out, kDcxMagic);
  for (uint32_t offset : offsets) PutU32LE(*out, offset);
  PutU32LE(*out, 0);
  for (size_t i = 0; i < pages.size(); ++i)
    if (stored[i] == i) out->insert(out->end(), pages[i].data, pages[i].data + pages[i].size);
  return TK_SUCCESS;
}
