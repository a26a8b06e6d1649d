// Fuzz target: pages appended, inserted and replaced in any bytes kept as a .tif file (checks.h).
#include "checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  AbortOnFault(CheckTiffEdits(data, size));
  return 0;
}
