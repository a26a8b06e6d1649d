// Fuzz target: the PNG decoder on arbitrary bytes (checks.h).
#include "checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DecodeAsPng(data, size);
  return 0;
}
