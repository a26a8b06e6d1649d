#include "parallel.h"

#include <sched.h>

int WorkerCount() {
  static const int count = [] {
    cpu_set_t set;
    int n = 1;
    if (sched_getaffinity(0, sizeof set, &set) == 0) n = CPU_COUNT(&set);
    return n < 1 ? 1 : (n > 8 ? 8 : n);
  }();
  return count;
}
