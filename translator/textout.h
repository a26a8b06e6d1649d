// Text output of the two writers: number fields formatted exactly as the C
// library's printf would format them, but several times faster, written in
// row blocks to output files (fileio.h) that appear only when complete.
#pragma once

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "fileio/fileio.h"
#include "translator/parallel.h"

// printf "%e" (and "%9.6e", which is never shorter than 9 characters) of a finite value.
char* PutScientific(char* p, double v);

// The 8-character field of an FS card: printf "%8f" cut to its first eight
// characters. A value whose integer part with its sign needs more than eight
// characters would lose it; such a value is written instead in the
// 8-character real form with an implied exponent, e.g. 1.2346+8.
char* PutFixed8(char* p, double v);

// printf "%8d".
char* PutInt8(char* p, int32_t v);

// The "%8d" fields of consecutive numbers from `first` on, up to 99999999,
// each made from the one before: mostly by adding one to its last digit.
class CountingField {
 public:
  explicit CountingField(int32_t first) : value_(first) { PutInt8(reinterpret_cast<char*>(&text_), value_); }
  char* Put(char* p) const {
    memcpy(p, &text_, 8);
    return p + 8;
  }
  void Next() {
    static_assert(std::endian::native == std::endian::little);  // the last character in the top byte
    ++value_;
    if ((text_ >> 56) != '9') text_ += uint64_t{1} << 56;
    else PutInt8(reinterpret_cast<char*>(&text_), value_);
  }
  // The field of `value`, made from the one before where it is the same or the next.
  void MoveTo(int32_t value) {
    if (value == value_ + 1) {
      Next();
    } else if (value != value_) {
      value_ = value;
      PutInt8(reinterpret_cast<char*>(&text_), value_);
    }
  }

 private:
  int32_t value_;
  uint64_t text_;
};

// printf "%d". Stores up to 24 characters, whatever the length it returns.
char* PutInt(char* p, int64_t v);

// The local time as 24 characters, e.g. "Mon Mar  4 09:15:02 2024", and a terminator.
void FormatTimestamp(char out[25]);

// Writes `chunks` pieces of text in order: piece i, at most chunkBytes
// characters, formatted by put(p, i), which returns the end of what it wrote.
// Where there are cores, the workers take turns at the pieces, each
// formatting its pieces into two buffers of its own in turn. A piece is
// written as soon as the pieces before it are: by its worker, or by the
// worker that wrote the piece before it, one writer at a time. So a worker
// never waits for its turn to write, only for a buffer of its to be written
// before it formats the piece after next into it. The text is the same
// whatever the number of workers.
template <class Put>
void WriteChunks(fileio::OutputFile* file, size_t chunks, size_t chunkBytes, Put put) {
  if (chunks == 0) return;
  const size_t workers = std::min(static_cast<size_t>(WorkerCount()), chunks);
  if (workers == 1) {
    std::unique_ptr<char[]> buffer(new char[chunkBytes]);
    for (size_t i = 0; i < chunks; ++i) fileio::WriteBlock(file, buffer.get(), static_cast<size_t>(put(buffer.get(), i) - buffer.get()));
    return;
  }
  // Piece i is worker i % workers's, in its buffer (i / workers) % 2.
  struct Buffer {
    std::unique_ptr<char[]> text;
    size_t used = 0;
    size_t piece = SIZE_MAX;  // the piece it holds ready to be written
  };
  std::vector<Buffer> buffers(2 * workers);
  for (Buffer& buffer : buffers) buffer.text.reset(new char[chunkBytes]);
  auto bufferOf = [workers](size_t i) { return 2 * (i % workers) + (i / workers) % 2; };
  std::mutex lock;
  std::condition_variable written;
  size_t nextToWrite = 0;
  bool writing = false;
  ParallelParts(workers, static_cast<int>(workers), [&](size_t, size_t, int part) {
    for (size_t i = static_cast<size_t>(part); i < chunks; i += workers) {
      Buffer& buffer = buffers[bufferOf(i)];
      std::unique_lock<std::mutex> hold(lock);
      // The piece this buffer held before, two turns ago, is to be written first.
      written.wait(hold, [&] { return nextToWrite + 2 * workers > i; });
      hold.unlock();
      size_t used = static_cast<size_t>(put(buffer.text.get(), i) - buffer.text.get());
      hold.lock();
      buffer.used = used;
      buffer.piece = i;
      // Whoever finds the next piece ready and nobody writing writes it, and
      // the pieces ready after it.
      while (!writing && nextToWrite < chunks && buffers[bufferOf(nextToWrite)].piece == nextToWrite) {
        Buffer& next = buffers[bufferOf(nextToWrite)];
        writing = true;
        hold.unlock();
        fileio::WriteBlock(file, next.text.get(), next.used);
        hold.lock();
        writing = false;
        next.piece = SIZE_MAX;
        ++nextToWrite;
        written.notify_all();
      }
    }
  });
}

// Numbered rows are formatted in chunks of this many rows.
const size_t kChunkRows = 16384;

inline size_t NumberedChunks(size_t rows) { return (rows + kChunkRows - 1) / kChunkRows; }

// Chunk `chunk` of rows [0, n), each formatted at p by put(p, row, number),
// which returns the end of what it wrote; `number` holds the field of row + 1
// (n at most 99999999). Returns the end of the chunk.
template <class PutRow>
char* PutNumberedChunk(char* p, size_t n, size_t chunk, const PutRow& put) {
  size_t end = std::min(n, (chunk + 1) * kChunkRows);
  CountingField number(static_cast<int32_t>(chunk * kChunkRows) + 1);
  for (size_t row = chunk * kChunkRows; row < end; ++row, number.Next()) p = put(p, row, number);
  return p;
}
