// Splitting independent work over the processor cores this process may use.
// Results never depend on the number of workers: every worker writes only
// its own part, and parts are combined in order.
#pragma once

#include <cstddef>
#include <thread>
#include <vector>

// Cores available to this process (its CPU affinity), at most 8.
int WorkerCount();

// The number of parts for n items: as many as there are workers when n
// is large enough to pay for the threads (minPerWorker items a worker), else 1.
int PartsFor(size_t n, size_t minPerWorker);

#ifdef OSTREL_RUN_HOOKS
// Test and fuzz builds: when above 0, the number of workers, and of parts
// of every split whatever its size (so small inputs take the parallel paths).
extern int ForcedWorkers;
#endif

// Calls work(begin, end, part) for consecutive slices of [0, n), in
// parallel, `parts` of them, or n when n is smaller: no slice is empty but
// the one slice of an empty range. Slice `part` is
// [n*part/parts, n*(part+1)/parts).
template <class Work>
void ParallelParts(size_t n, int parts, Work&& work) {
  if (static_cast<size_t>(parts) > n) parts = static_cast<int>(n);
  if (parts <= 1) {
    work(size_t{0}, n, 0);
    return;
  }
  std::vector<std::thread> threads;
  threads.reserve(parts - 1);
  for (int p = 1; p < parts; ++p)
    threads.emplace_back([&, p] { work(n * p / parts, n * (p + 1) / parts, p); });
  work(size_t{0}, n / parts, 0);
  for (auto& t : threads) t.join();
}

// ParallelParts with PartsFor(n, minPerWorker) parts.
template <class Work>
void ParallelFor(size_t n, size_t minPerWorker, Work&& work) {
  ParallelParts(n, PartsFor(n, minPerWorker), work);
}
