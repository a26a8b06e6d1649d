// Fuzz target: the DCX page table and the pages it points at.
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ByteSpan file{data, size};
  int32_t count = 0;
  if (!IsDcx(file) || DcxPageCount(file, &count) != TK_SUCCESS) return 0;
  for (int32_t page = 1; page <= count && page <= 8; ++page) {
    uint64_t begin = 0, end = 0;
    if (DcxPageExtent(file, size, page, &begin, &end) != TK_SUCCESS) continue;
    BitmapRecord bitmap{};
    if (DecodePcx({data + begin, static_cast<size_t>(end - begin)}, &bitmap) == TK_SUCCESS) EncodeAgainAndRelease(&bitmap);
  }
  return 0;
}
