// Linked into ostrel_failing, which is ostrel built on the hooked stages:
// the table allocation numbered OSTREL_FAIL_TABLE (from 1) fails as if
// memory had run out, OSTREL_PHYSICAL_MEMORY stands for the machine's
// physical memory, with OSTREL_STOP_AFTER=STEP the run stops itself
// (SIGSTOP) once that step of the pipeline is done, for a test to do
// something at that point, and with OSTREL_CUT_INPUT=N the input is cut (or
// grown) to N bytes once it is mapped, as another program might while the
// run reads it; OSTREL_WORKERS sets the number of workers and parts of every
// split (ForcedWorkers). Only the failure tests run this program.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "translator/parallel.h"
#include "translator/reader.h"
#include "translator/run.h"

namespace {

void StopAfter(const char* step) {
  if (std::strcmp(step, std::getenv("OSTREL_STOP_AFTER")) == 0) raise(SIGSTOP);
}

[[maybe_unused]] const bool configured = [] {
  if (const char* n = getenv("OSTREL_FAIL_TABLE")) FailingTableAllocation = atoll(n);
  if (const char* n = getenv("OSTREL_PHYSICAL_MEMORY")) PhysicalMemoryForTests = strtoull(n, nullptr, 10);
  if (const char* n = getenv("OSTREL_WORKERS")) ForcedWorkers = atoi(n);
  if (getenv("OSTREL_STOP_AFTER")) StepListener = StopAfter;
  if (getenv("OSTREL_CUT_INPUT"))
    InputMappedHook = [](const char* path) {
      if (truncate(path, atoll(getenv("OSTREL_CUT_INPUT"))) != 0) abort();
    };
  return true;
}();

}  // namespace
