// Linked into ostrel_failing, which is ostrel built on the hooked stages:
// the table allocation numbered OSTREL_FAIL_TABLE (from 1) fails as if
// memory had run out. Only the failure tests run this program.
#include <cstdlib>

#include "translator/run.h"

namespace {

[[maybe_unused]] const bool configured = [] {
  if (const char* n = getenv("OSTREL_FAIL_TABLE")) FailingTableAllocation = atoll(n);
  return true;
}();

}  // namespace
