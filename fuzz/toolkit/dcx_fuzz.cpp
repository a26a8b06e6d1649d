// Fuzz target: the DCX decoder on arbitrary bytes (checks.h).
#include "checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DecodeAsDcx(data, size);
  return 0;
}
