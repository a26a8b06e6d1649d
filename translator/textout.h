// Text output of the two writers: number fields formatted exactly as the C
// library's printf would format them, but several times faster, written in
// row blocks to output files (fileio.h) that appear only when complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fileio/fileio.h"
#include "parallel.h"

// printf "%e" (and "%9.6e", which is never shorter than 9 characters) of a finite value.
char* PutScientific(char* p, double v);

// The 8-character field of an FS card: printf "%8f" cut to its first eight
// characters. A value whose integer part with its sign needs more than eight
// characters would lose it; such a value is written instead in the
// 8-character real form with an implied exponent, e.g. 1.2346+8.
char* PutFixed8(char* p, double v);

// printf "%8d".
char* PutInt8(char* p, int32_t v);

// printf "%d".
char* PutInt(char* p, int64_t v);

// The local time as 24 characters, e.g. "Mon Mar  4 09:15:02 2024", and a terminator.
void FormatTimestamp(char out[25]);

// Writes rows [0, n) in order, each formatted by put(p, row), which returns
// the end of what it wrote: at most maxRowBytes characters. Blocks of rows
// are formatted in parallel where there are cores; the text is the same.
template <class PutRow>
void WriteRows(OutputFile* file, size_t n, size_t maxRowBytes, PutRow put) {
  const size_t kBlockRows = 16384;
  int workers = WorkerCount();
  if (n < 4 * kBlockRows) workers = 1;
  if (workers == 1) {
    for (size_t row = 0; row < n; ++row) Advance(file, put(Reserve(file, maxRowBytes), row));
    return;
  }
  std::vector<std::vector<char>> blocks(static_cast<size_t>(workers));
  std::vector<size_t> used(static_cast<size_t>(workers));
  for (auto& block : blocks) block.resize(kBlockRows * maxRowBytes);
  for (size_t base = 0; base < n; base += kBlockRows * static_cast<size_t>(workers)) {
    ParallelParts(static_cast<size_t>(workers), workers, [&](size_t, size_t, int part) {
      size_t begin = base + static_cast<size_t>(part) * kBlockRows;
      size_t end = begin + kBlockRows < n ? begin + kBlockRows : n;
      char* start = blocks[static_cast<size_t>(part)].data();
      char* p = start;
      for (size_t row = begin; row < end; ++row) p = put(p, row);
      used[static_cast<size_t>(part)] = begin < end ? static_cast<size_t>(p - start) : 0;
    });
    for (int part = 0; part < workers; ++part)
      WriteBlock(file, blocks[static_cast<size_t>(part)].data(), used[static_cast<size_t>(part)]);
  }
}
