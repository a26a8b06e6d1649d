// Fuzz target: the JPEG decoder on arbitrary bytes (checks.h).
#include "checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DecodeAsJpeg(data, size);
  return 0;
}
