// Fuzz target: the TIFF decoder on arbitrary bytes, up to 8 pages (checks.h).
#include "checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DecodeAsTiff(data, size);
  return 0;
}
