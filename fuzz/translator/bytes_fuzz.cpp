// Fuzz target: any bytes as "a.wrl", through the whole pipeline, with the
// checks of harness.h.
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RunOrAbort(data, size);
  return 0;
}
