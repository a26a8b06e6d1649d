// WritePolyDeck: the POLY input deck "a.dovrek": one POLY command per block
// (input shape), listing its faces as polygons of their boundary nodes.
// Frees the tables of the edges, which the deck does not need, before it
// starts (eot and the node lists; the edge table is gone already), and
// the face tables when it is done.
//
// A node lies on the boundary of several faces (about six, where nothing
// merges), so where the boundaries list more nodes than there are, the
// coordinates of every boundary node are formatted once, in parallel, into
// a table of vertex texts, and the lines copy them; where they list fewer
// (large faces), each line formats its node. The faces are written in blocks
// of lines formatted in parallel and written in order.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "translator/ostrel.h"
#include "translator/parallel.h"
#include "translator/run.h"
#include "translator/textout.h"

const char* deckPath = "a.dovrek";

namespace {

// The end of a vertex line: "X Y Z &\n", each coordinate in "%e" (at most 14
// characters), and its length.
struct VertexText {
  char text[47];
  uint8_t length;
};

// A vertex line is 19 spaces and the vertex text; the first line of a face
// has "face ID", the face number and two spaces (at most 28 characters)
// instead. The whole slot of the vertex text is copied.
const size_t kMaxLineBytes = 28 + sizeof(VertexText);
const size_t kChunkLines = 16384;

// Writes the vertex text of node n at p; returns its end.
char* PutVertexText(char* p, int32_t n) {
  p = PutScientific(p, x[n][0]);
  *p++ = ' ';
  p = PutScientific(p, x[n][1]);
  *p++ = ' ';
  p = PutScientific(p, x[n][2]);
  memcpy(p, " &\n", 3);
  return p + 3;
}

// The vertex texts of the nodes in bted, indexed by node; the other slots
// are never touched.
VertexText* FormatBoundaryNodes() {
  size_t nodes = static_cast<size_t>(nnode);
  uint8_t* used = NewTable<uint8_t>(nodes, " bytes of memory for used in WritePolyDeck");
  ParallelFor(nodes, 1 << 20, [used](size_t begin, size_t end, int) { memset(used + begin, 0, end - begin); });
  ParallelFor(static_cast<size_t>(bted1[nhyt]), 1 << 18, [used](size_t begin, size_t end, int) {
    for (size_t i = begin; i < end; ++i) std::atomic_ref<uint8_t>(used[bted[i]]).store(1, std::memory_order_relaxed);
  });
  VertexText* text = NewTable<VertexText>(nodes, " bytes of memory for vertex texts in WritePolyDeck");
  ParallelFor(nodes, 1 << 16, [used, text](size_t begin, size_t end, int) {
    for (size_t n = begin; n < end; ++n)
      if (used[n]) text[n].length = static_cast<uint8_t>(PutVertexText(text[n].text, static_cast<int32_t>(n)) - text[n].text);
  });
  FreeTable(used);
  return text;
}

// The faces in deck order: those of every block in ascending face number,
// by a counting sort on the block of each face's first (lowest) triangle;
// and where each block's faces and each face's lines begin.
struct DeckOrder {
  int32_t blocks = 0;
  std::vector<int32_t> blockStart;  // blocks + 2 entries: block b's faces are [blockStart[b], blockStart[b + 1])
  std::vector<int32_t> faces;
  std::vector<int32_t> lineStart;  // faces.size() + 1 entries: the first line of the face at each position
};

void OrderFaces(DeckOrder& order) {
  for (int32_t t = 0; t < ntri; ++t) order.blocks = std::max(order.blocks, iflag[t]);
  std::vector<int32_t>& start = order.blockStart;
  start.assign(static_cast<size_t>(order.blocks) + 2, 0);
  for (int32_t h = 0; h < nhyt; ++h) ++start[static_cast<size_t>(iflag[hyt[hyt1[h]]]) + 1];
  for (size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
  order.faces.resize(static_cast<size_t>(nhyt));
  std::vector<int32_t> fill(start.begin(), start.end() - 1);
  for (int32_t h = 0; h < nhyt; ++h) order.faces[static_cast<size_t>(fill[static_cast<size_t>(iflag[hyt[hyt1[h]]])]++)] = h;
  order.lineStart.resize(static_cast<size_t>(nhyt) + 1);
  order.lineStart[0] = 0;
  for (size_t i = 0; i < order.faces.size(); ++i) {
    int32_t h = order.faces[i];
    order.lineStart[i + 1] = order.lineStart[i] + bted1[h + 1] - bted1[h];
  }
}

// The vertex text of node n: from the table, where there is one, copied
// straight from it (a copy on the way would be read back before its last
// byte is stored, which stalls).
char* PutVertex(char* p, const VertexText* text, int32_t n) {
  if (!text) return PutVertexText(p, n);
  memcpy(p, text + n, sizeof *text);
  return p + text[n].length;
}

// Lines [first, last) of the deck's faces. A face's lines are its first
// boundary node, then the others from the last back to the second: the
// same polygon in the opposite rotational sense.
char* PutLines(char* p, const DeckOrder& order, const VertexText* text, int32_t first, int32_t last) {
  size_t i = static_cast<size_t>(std::upper_bound(order.lineStart.begin(), order.lineStart.end(), first) -
                                 order.lineStart.begin()) - 1;
  for (int32_t line = first; line < last; ++i) {
    int32_t h = order.faces[i];
    const int32_t* list = bted + bted1[h];
    int32_t n = order.lineStart[i + 1] - order.lineStart[i];
    for (int32_t k = line - order.lineStart[i]; k < n && line < last; ++k, ++line) {
      if (k == 0) {
        memcpy(p, "face ID         ", 16);
        p = PutInt(p + 16, h + 1);
        memcpy(p, "  ", 2);
        p = PutVertex(p + 2, text, list[0]);
      } else {
        memset(p, ' ', 19);
        p = PutVertex(p + 19, text, list[n - k]);
      }
    }
  }
  return p;
}

void WriteDeck(fileio::OutputFile* file, double angle) {
  char line[128];
  char stamp[25];
  FormatTimestamp(stamp);
  snprintf(line, sizeof line, "; geometry built: %s\n", stamp);
  fileio::WriteText(file, ";\n; DOVREK input deck produced by Quillmaker OSTREL\n");
  fileio::WriteText(file, line);
  snprintf(line, sizeof line, "; merge angle of triangles into faces: %e\n", angle);
  fileio::WriteText(file, line);
  fileio::WriteText(file, ";\n");

  DeckOrder order;
  OrderFaces(order);
  // Room for the longest lines; what they leave is given back at the end.
  const uint64_t blockLines = 128;
  fileio::ReserveOutput(file, file->used + static_cast<uint64_t>(order.lineStart.back()) * kMaxLineBytes +
                                  static_cast<uint64_t>(order.blocks + 1) * blockLines);
  VertexText* text = bted1[nhyt] > nnode ? FormatBoundaryNodes() : nullptr;
  for (int32_t b = 1; b <= order.blocks; ++b) {
    snprintf(line, sizeof line, "; block %d\npoly reg         %d mat   1 con   1 &\n", b, b);
    fileio::WriteText(file, line);
    int32_t first = order.lineStart[static_cast<size_t>(order.blockStart[static_cast<size_t>(b)])];
    int32_t last = order.lineStart[static_cast<size_t>(order.blockStart[static_cast<size_t>(b) + 1])];
    size_t chunks = (static_cast<size_t>(last - first) + kChunkLines - 1) / kChunkLines;
    WriteChunks(file, chunks, kChunkLines * kMaxLineBytes, [&](char* p, size_t c) {
      int32_t begin = first + static_cast<int32_t>(c * kChunkLines);
      int32_t end = std::min(last, begin + static_cast<int32_t>(kChunkLines));
      return PutLines(p, order, text, begin, end);
    });
    fileio::WriteText(file, " \n");
  }
  fileio::WriteText(file, " \nret\n");
  if (text) FreeTable(text);
}

}  // namespace

void WritePolyDeck(double angle) {
  FreeTable(eot);
  FreeTable(ned);
  FreeTable(ned1);
  eot = ned = ned1 = nullptr;
  fileio::OutputFile file;
  bool opened = fileio::OpenOutput(&file, deckPath, fileio::OUTPUT_TEXT);
  if (!opened) {
    printf("error opening dovrek file for output\n");
    RunStatus = 1;
  }
  printf("Translating input into a dovrek POLY file ...\n");
  if (opened) {
    WriteDeck(&file, angle);
    if (!fileio::CloseOutput(&file)) {
      printf("error writing dovrek file for output\n");
      RunStatus = 1;
    }
  }
  StepDone("deck");
  FreeTable(bted);
  FreeTable(bted1);
  FreeTable(hyt);
  FreeTable(hyt1);
  FreeTable(hytid);
  bted = bted1 = hyt = hyt1 = hytid = nullptr;
}
