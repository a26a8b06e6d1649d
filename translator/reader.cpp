// ReadVrml: reads the shapes of the input file into the mesh tables, through
// the stages of reader.h: the text (mapped, or decompressed from gzip), the
// scene walk, and the arrays, counted and then converted in parallel; or,
// for a file of another mesh format, its own reader (formats.h).
//
// Each Shape whose geometry is an IndexedFaceSet is one block, in the order
// the Shapes stand in the file; its points (the point array of its coord)
// become nodes of its own, and its faces (coordIndex, faces ended by -1)
// triangles. Transform nodes place the points only where asked
// (--transforms). Input that does not follow the grammar, or that the tables
// cannot hold, is refused before anything is written, with one line naming
// the line of the text: "Input rejected: a.wrl line N: ...". An input that
// cannot be opened ends the run too, so that the outputs of an earlier run
// are never replaced by those of an empty model.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "translator/formats.h"
#include "translator/ostrel.h"
#include "translator/reader.h"
#include "translator/run.h"

int32_t nnode = 0;
int32_t ntri = 0;
double (*x)[3] = nullptr;
int32_t (*node)[3] = nullptr;
int32_t* iflag = nullptr;
const char* inputPath = "a.wrl";
bool splitPolygons = false;
bool applyTransforms = false;

bool placesInBytes = false;

namespace {

InputText text;

// Whatever else seems wrong with an input that changed while it was read
// may come from the change: that is what is refused.
void RejectIfChanged() {
  if (!InputChanged(&text)) return;
  printf("Input rejected: %s changed while it was read\n", inputPath);
  EndRun();
}

// The VRML 2.0 (or X3D) text: the scene walked, then its arrays read.
void ReadVrmlText() {
  const size_t size = static_cast<size_t>(text.end - text.begin);
  if (const char* nul = static_cast<const char*>(memchr(text.begin, '\0', size)))
    RejectAt(nul, "a NUL byte: this is not a text file");
  const char* feed = static_cast<const char*>(memchr(text.begin, '\n', size));
  size_t firstLine = feed ? static_cast<size_t>(feed - text.begin) : size;
  if (firstLine < 10 || memcmp(text.begin, "#VRML V2.0", 10) != 0) printf(" File does not contain #VRML 2.0 on first line ");

  Scene scene;
  ReadScene(text.begin, text.end, applyTransforms, &scene);
  ReadArrays(scene, splitPolygons);
}

}  // namespace

int64_t LineOf(const char* at) { return 1 + std::count(text.begin, at, '\n'); }

void RejectAt(const char* at, const std::string& what) {
  RejectIfChanged();
  if (placesInBytes)
    printf("Input rejected: %s byte %lld: %s\n", inputPath, static_cast<long long>(at - text.begin), what.c_str());
  else
    printf("Input rejected: %s line %lld: %s\n", inputPath, static_cast<long long>(LineOf(at)), what.c_str());
  EndRun();
}

void RejectInput(const std::string& what) {
  RejectIfChanged();
  printf("Input rejected: %s: %s\n", inputPath, what.c_str());
  EndRun();
}

void RejectAtEnd(const std::string& what) {
  const char* last = text.end > text.begin && text.end[-1] == '\n' ? text.end - 1 : text.end;
  RejectAt(last, what);
}

void Refuse(const Problem& p) {
  if (p.nonTriangular) {
    printf("There are non-triangular faces...\n");
    EndRun();
  }
  RejectAt(p.at, p.what);
}

std::string Quoted(std::string_view field) {
  std::string shown(field.substr(0, 32));
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e) c = '?';
  return field.size() > 32 ? shown + "..." : shown;
}

int ReadVrml() {
  nnode = 0;
  ntri = 0;
  placesInBytes = false;
  std::string damage;
  if (!OpenInputText(inputPath, &text, &damage)) {
    // Nothing is written: the outputs of an earlier run stay as they were.
    printf("Could not open VRML 2.0 input %s\n", inputPath);
    WaitForKey();
    EndRun();
  }
  if (!damage.empty()) RejectAtEnd(damage);
  const InputFormat format = FormatOf(text.begin, text.end);
  if (format == InputFormat::kVrml) ReadVrmlText();
  else ReadMeshFile(format, text.begin, text.end, splitPolygons);
  RejectIfChanged();
  CloseInputText(&text);
  StepDone("read");
  return 0;
}
