// WriteFsFile: the triangle mesh, grouped into faces, as NASTRAN small-field
// bulk data in "a.nas": a GRID card per node, a CTRIA3 card per triangle
// whose property number is its face number, and a PSHELL card per face.
#include <cstdio>
#include <cstring>

#include "ostrel.h"
#include "run.h"
#include "textout.h"

const char* fsPath = "a.nas";

namespace {

// The largest number an 8-character integer field holds.
const int32_t kLargestField = 99999999;

char* PutText(char* p, const char* text, size_t length) {
  memcpy(p, text, length);
  return p + length;
}

}  // namespace

void WriteFsFile(double scale) {
  // Faces never outnumber triangles, so these two cover every number written.
  if (nnode > kLargestField || ntri > kLargestField) {
    printf("FS file not written: node or element numbers above %d do not fit its 8-character fields\n",
           kLargestField);
    RunStatus = 1;
    return;
  }
  OutputFile file;
  if (!OpenOutput(&file, fsPath, OUTPUT_TEXT)) {
    printf("error opening FS file for output\n");
    RunStatus = 1;
    return;
  }
  char stamp[25];
  FormatTimestamp(stamp);
  WriteText(&file, "$\n$ FS file, MORVIK version\n$ mesh built: ");
  WriteText(&file, stamp);
  WriteText(&file, "\n$\nBEGIN BULK\n$  CORD DATA\n$  GRID DATA\n");
  if (scale == 0) scale = 1;

  WriteRows(&file, static_cast<size_t>(nnode), 64, [scale](char* p, size_t i) {
    p = PutText(p, "GRID    ", 8);
    p = PutInt8(p, static_cast<int32_t>(i) + 1);
    p = PutText(p, "        ", 8);
    for (int k = 0; k < 3; ++k) p = PutFixed8(p, x[i][k] * scale);
    *p++ = '\n';
    return p;
  });

  WriteText(&file, "$  CTRIA3 DATA\n");
  WriteRows(&file, static_cast<size_t>(ntri), 64, [](char* p, size_t t) {
    p = PutText(p, "CTRIA3  ", 8);
    p = PutInt8(p, static_cast<int32_t>(t) + 1);
    p = PutInt8(p, hytid[t] + 1);
    for (int k = 0; k < 3; ++k) p = PutInt8(p, node[t][k]);
    *p++ = '\n';
    return p;
  });

  // One property card per face number, in order of first use over the
  // triangles. Faces are numbered in order of their lowest triangle, so that
  // order is ascending face number.
  WriteRows(&file, static_cast<size_t>(nhyt), 80, [](char* p, size_t h) {
    p = PutText(p, "PSHELL  ", 8);
    p = PutInt8(p, static_cast<int32_t>(h) + 1);
    static const char kProperties[] = "       00.000000       01.000000       00.8333330.000000\n";
    return PutText(p, kProperties, sizeof kProperties - 1);
  });

  if (!CloseOutput(&file)) {
    printf("error writing FS file for output\n");
    RunStatus = 1;
  }
}
