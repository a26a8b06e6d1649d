// Fuzz target: any input that loads, written in every format and depth and read back (checks.h).
#include "checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  AbortOnFault(CheckWriteRoundTrip(data, size));
  return 0;
}
