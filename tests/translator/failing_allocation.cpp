// Linked into ostrel_failing, which is ostrel built on the hooked stages:
// the table allocation numbered OSTREL_FAIL_TABLE (from 1) fails as if
// memory had run out, and OSTREL_PHYSICAL_MEMORY stands for the machine's
// physical memory. Only the failure tests run this program.
#include <cstdlib>

#include "translator/run.h"

namespace {

[[maybe_unused]] const bool configured = [] {
  if (const char* n = getenv("OSTREL_FAIL_TABLE")) FailingTableAllocation = atoll(n);
  if (const char* n = getenv("OSTREL_PHYSICAL_MEMORY")) PhysicalMemoryForTests = strtoull(n, nullptr, 10);
  return true;
}();

}  // namespace
