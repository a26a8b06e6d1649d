// Fuzz target: the BMP decoder on arbitrary bytes.
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  BitmapRecord bitmap{};
  if (DecodeBmp({data, size}, &bitmap) == TK_SUCCESS) EncodeAgainAndRelease(&bitmap);
  return 0;
}
