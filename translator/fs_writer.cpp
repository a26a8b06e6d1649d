// WriteFsFile: the triangle mesh, grouped into faces, as NASTRAN small-field
// bulk data in "a.nas": a GRID card per node, a CTRIA3 card per triangle
// whose property number is its face number, and a PSHELL card per face.
// The cards are written beside the stages that follow (RunBeside), which
// read the same tables and write none of them.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "translator/ostrel.h"
#include "translator/parallel.h"
#include "translator/run.h"
#include "translator/textout.h"

const char* fsPath = "a.nas";

namespace {

// The largest number an 8-character integer field holds.
const int32_t kLargestField = 99999999;

char* PutText(char* p, const char* text, size_t length) {
  memcpy(p, text, length);
  return p + length;
}

// The file being written, and what its cards need, from WriteFsFile to
// the end of WriteCards.
fileio::OutputFile file;
uint64_t* nodeFields = nullptr;  // the field of every node number
double cardScale = 1;
bool closed = false;  // the file was complete and renamed into place

void WriteCards() {
  const double scale = cardScale;
  auto gridRow = [scale](char* p, size_t i, const CountingField& number) {
    p = PutText(p, "GRID    ", 8);
    p = number.Put(p);
    p = PutText(p, "        ", 8);
    for (int k = 0; k < 3; ++k) p = PutFixed8(p, x[i][k] * scale);
    *p++ = '\n';
    return p;
  };
  // The face number field of the triangle row before, moved on to the face
  // of each row: the triangles of a face mostly follow one another, and the
  // faces of one triangle follow in number.
  auto triangleRow = [](char* p, size_t t, const CountingField& number, CountingField& face) {
    p = PutText(p, "CTRIA3  ", 8);
    p = number.Put(p);
    face.MoveTo(hytid[t] + 1);
    p = face.Put(p);
    for (int k = 0; k < 3; ++k) {
      memcpy(p, nodeFields + (node[t][k] - 1), 8);
      p += 8;
    }
    *p++ = '\n';
    return p;
  };
  // One property card per face number, in order of first use over the
  // triangles. Faces are numbered in order of their lowest triangle, so that
  // order is ascending face number.
  auto propertyRow = [](char* p, size_t, const CountingField& number) {
    p = PutText(p, "PSHELL  ", 8);
    p = number.Put(p);
    static const char kProperties[] = "       00.000000       01.000000       00.8333330.000000\n";
    return PutText(p, kProperties, sizeof kProperties - 1);
  };
  // The three kinds of card in one run of chunks, so that the workers format
  // the cards of one kind while those before them are still being written.
  // The first triangle chunk, there even without triangles, has the heading.
  static const char kTriangleHeading[] = "$  CTRIA3 DATA\n";
  const size_t nodes = static_cast<size_t>(nnode);
  const size_t grids = NumberedChunks(nodes), triangles = std::max<size_t>(1, NumberedChunks(static_cast<size_t>(ntri)));
  const size_t properties = NumberedChunks(static_cast<size_t>(nhyt));
  // Every card of a kind is as long as the first: room for all of them.
  char card[128];
  const CountingField first(1);
  CountingField firstFace(1);
  const uint64_t gridBytes = nodes ? static_cast<uint64_t>(gridRow(card, 0, first) - card) : 0;
  const uint64_t triangleBytes = ntri ? static_cast<uint64_t>(triangleRow(card, 0, first, firstFace) - card) : 0;
  const uint64_t propertyBytes = static_cast<uint64_t>(propertyRow(card, 0, first) - card);
  fileio::ReserveOutput(&file, file.used + nodes * gridBytes + sizeof kTriangleHeading +
                                   static_cast<uint64_t>(ntri) * triangleBytes + static_cast<uint64_t>(nhyt) * propertyBytes);
  WriteChunks(&file, grids + triangles + properties, kChunkRows * 80 + sizeof kTriangleHeading, [&](char* p, size_t i) {
    if (i < grids) return PutNumberedChunk(p, nodes, i, gridRow);
    i -= grids;
    if (i < triangles) {
      if (i == 0) p = PutText(p, kTriangleHeading, sizeof kTriangleHeading - 1);
      CountingField face(1);
      return PutNumberedChunk(p, static_cast<size_t>(ntri), i, [&face, &triangleRow](char* q, size_t t, const CountingField& number) {
        return triangleRow(q, t, number, face);
      });
    }
    return PutNumberedChunk(p, static_cast<size_t>(nhyt), i - triangles, propertyRow);
  });
  FreeTable(nodeFields);
  nodeFields = nullptr;
  closed = fileio::CloseOutput(&file);
}

void ReportCards() {
  if (!closed) {
    printf("error writing FS file for output\n");
    RunStatus = 1;
  }
  StepDone("fs file");
}

}  // namespace

void WriteFsFile(double scale) {
  // Faces never outnumber triangles, so these two cover every number written.
  if (nnode > kLargestField || ntri > kLargestField) {
    printf("FS file not written: node or element numbers above %d do not fit its 8-character fields\n",
           kLargestField);
    RunStatus = 1;
    StepDone("fs file");
    return;
  }
  // The field of every node number, formatted once: each node is a corner
  // of about six triangles.
  size_t nodes = static_cast<size_t>(nnode);
  nodeFields = NewTable<uint64_t>(nodes, " bytes of memory for node fields in WriteFsFile");
  ParallelFor(nodes, 1 << 16, [](size_t begin, size_t end, int) {
    for (size_t i = begin; i < end; ++i) PutInt8(reinterpret_cast<char*>(nodeFields + i), static_cast<int32_t>(i) + 1);
  });
  if (!fileio::OpenOutput(&file, fsPath, fileio::OUTPUT_TEXT)) {
    printf("error opening FS file for output\n");
    RunStatus = 1;
    FreeTable(nodeFields);
    nodeFields = nullptr;
    StepDone("fs file");
    return;
  }
  char stamp[25];
  FormatTimestamp(stamp);
  fileio::WriteText(&file, "$\n$ FS file, MORVIK version\n$ mesh built: ");
  fileio::WriteText(&file, stamp);
  fileio::WriteText(&file, "\n$\nBEGIN BULK\n$  CORD DATA\n$  GRID DATA\n");
  cardScale = scale == 0 ? 1 : scale;
  RunBeside(WriteCards, ReportCards);
}
