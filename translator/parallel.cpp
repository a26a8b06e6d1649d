/*
 * Turns the usable core count, read once and then kept, into the number of parts for a split.
 */
#include "translator/parallel.h"

#include "translator/os.h"

#ifdef OSTREL_RUN_HOOKS
int ForcedWorkers = 0;
#endif

int WorkerCount() {
#ifdef OSTREL_RUN_HOOKS
  if (ForcedWorkers > 0) return ForcedWorkers;
#endif
  static const int count = UsableCores() > 8 ? 8 : UsableCores();
  return count;
}

int PartsFor(size_t n, size_t minPerWorker) {
#ifdef OSTREL_RUN_HOOKS
  if (ForcedWorkers > 0) return ForcedWorkers;
#endif
  // At minPerWorker 65536, 131071 items stay one part, while 131072 get a part per worker.
  return n >= 2 * minPerWorker ? WorkerCount() : 1;
}
