/*
 * Settles the worker count on the first call; later calls reuse it.
 */
#include "parallel.h"

#include "system.h"

int WorkerCount() {
  static const int count = UsableCores() > 8 ? 8 : UsableCores();
  return count;
}
