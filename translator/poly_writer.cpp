// WritePolyDeck: the POLY input deck "a.dovrek": one POLY command per block
// (input shape), listing its faces as polygons of their boundary nodes.
// Then frees the face tables.
#include <cstdio>
#include <cstring>
#include <vector>

#include "ostrel.h"
#include "run.h"
#include "textout.h"

namespace {

// A vertex line is at most 19 + 3 x 14 + 2 + 3 characters; the first line of
// a face adds the face number.
const size_t kMaxLineBytes = 96;

char* PutCoordinates(char* p, int32_t n) {
  p = PutScientific(p, x[n][0]);
  *p++ = ' ';
  p = PutScientific(p, x[n][1]);
  *p++ = ' ';
  p = PutScientific(p, x[n][2]);
  memcpy(p, " &\n", 3);
  return p + 3;
}

// The first node of the boundary list, then the others from the last back
// to the second: the same polygon in the opposite rotational sense.
void WriteFace(OutputFile* file, int32_t h) {
  const int32_t* list = bted + bted1[h];
  int32_t n = bted1[h + 1] - bted1[h];
  if (n == 0) return;  // a face without boundary edges has no first node
  char* p = Reserve(file, kMaxLineBytes);
  memcpy(p, "face ID         ", 16);
  p = PutInt(p + 16, h + 1);
  memcpy(p, "  ", 2);
  Advance(file, PutCoordinates(p + 2, list[0]));
  for (int32_t j = n - 1; j >= 1; --j) {
    p = Reserve(file, kMaxLineBytes);
    memset(p, ' ', 19);
    Advance(file, PutCoordinates(p + 19, list[j]));
  }
}

void WriteDeck(OutputFile* file, double angle) {
  char line[128];
  char stamp[25];
  FormatTimestamp(stamp);
  snprintf(line, sizeof line, "; geometry built: %s\n", stamp);
  WriteText(file, ";\n; DOVREK input deck produced by Quillmaker OSTREL\n");
  WriteText(file, line);
  snprintf(line, sizeof line, "; merge angle of triangles into faces: %e\n", angle);
  WriteText(file, line);
  WriteText(file, ";\n");

  int32_t blocks = 0;
  for (int32_t t = 0; t < ntri; ++t)
    if (iflag[t] > blocks) blocks = iflag[t];
  // The faces of every block in ascending face number: a counting sort by the
  // block of each face's first (lowest) triangle.
  std::vector<int32_t> blockStart(static_cast<size_t>(blocks) + 2, 0);
  for (int32_t h = 0; h < nhyt; ++h) ++blockStart[static_cast<size_t>(iflag[hyt[hyt1[h]]]) + 1];
  for (size_t b = 1; b < blockStart.size(); ++b) blockStart[b] += blockStart[b - 1];
  std::vector<int32_t> faces(static_cast<size_t>(nhyt));
  std::vector<int32_t> fill(blockStart.begin(), blockStart.end() - 1);
  for (int32_t h = 0; h < nhyt; ++h) faces[static_cast<size_t>(fill[static_cast<size_t>(iflag[hyt[hyt1[h]]])]++)] = h;

  for (int32_t b = 1; b <= blocks; ++b) {
    snprintf(line, sizeof line, "; block %d\npoly reg         %d mat   1 con   1 &\n", b, b);
    WriteText(file, line);
    for (int32_t i = blockStart[static_cast<size_t>(b)]; i < blockStart[static_cast<size_t>(b) + 1]; ++i)
      WriteFace(file, faces[static_cast<size_t>(i)]);
    WriteText(file, " \n");
  }
  WriteText(file, " \nret\n");
}

}  // namespace

void WritePolyDeck(double angle) {
  OutputFile file;
  bool opened = OpenOutput(&file, "a.dovrek");
  if (!opened) {
    printf("error opening dovrek file for output\n");
    RunStatus = 1;
  }
  printf("Translating input into a dovrek POLY file ...\n");
  if (opened) {
    WriteDeck(&file, angle);
    if (!CloseOutput(&file)) {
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
