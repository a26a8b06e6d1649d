// Splitting independent work over the processor cores this process may use.
// Results never depend on the number of workers: every worker writes only
// its own part, and parts are combined in order.
#pragma once

#include <cstddef>
#include <thread>
#include <vector>

// Cores available to this process (its CPU affinity), at most 8.
int WorkerCount();

// Calls work(begin, end, part) for `parts` consecutive slices of [0, n),
// in parallel. Slice `part` is [n*part/parts, n*(part+1)/parts).
template <class Work>
void ParallelParts(size_t n, int parts, Work&& work) {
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

// As ParallelParts, with as many parts as there are workers, but only when
// n is large enough to pay for the threads.
template <class Work>
void ParallelFor(size_t n, size_t minPerWorker, Work&& work) {
  int parts = WorkerCount();
  if (n < minPerWorker * 2) parts = 1;
  ParallelParts(n, parts, work);
}
