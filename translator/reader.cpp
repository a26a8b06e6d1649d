// ReadVrml: reads the shapes of the input file into the mesh tables, through
// the stages of reader.h: the text (mapped, or decompressed from gzip), the
// scene walk, and the arrays, counted and then converted in parallel; or,
// for a file of another mesh format, its own reader (formats.h).
//
// Each shape whose geometry is a mesh is one block, in the order the Shapes
// stand in the file (with --transforms, every instance, as a browser draws
// the scene); its points (the point array of its coord) become nodes of its
// own, and its faces triangles. Transform nodes place the points only where
// asked (--transforms). The files an Inline names are read into memory,
// not mapped, and kept with the input's text until the arrays are read. Input that does not follow the grammar, or that the tables
// cannot hold, is refused before anything is written, with one line naming
// the line of the text: "Input rejected: a.wrl line N: ...". An input that
// cannot be opened ends the run too, so that the outputs of an earlier run
// are never replaced by those of an empty model.
#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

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

// The texts of the run: the input's first, then those of the files it
// inlines, until the arrays are read.
struct OpenText {
  InputText text;
  std::string path;
  // The line of the place named last: the next place after it is counted
  // from there, so that the warnings of a file, named in turn, cost its
  // length once.
  const char* lined = nullptr;
  int64_t line = 1;
};
std::vector<OpenText> texts;

// The input's text.
InputText& Input() { return texts.front().text; }

// Whatever else seems wrong with an input that changed while it was read
// may come from the change: that is what is refused.
void RejectIfChanged() {
  if (texts.empty() || !InputChanged(&Input())) return;
  printf("Input rejected: %s changed while it was read\n", inputPath);
  EndRun();
}

// The number of the text that holds `at` in `texts`, or texts.size().
size_t TextNumber(const char* at) {
  const uintptr_t p = reinterpret_cast<uintptr_t>(at);
  for (size_t i = 0; i < texts.size(); ++i)
    if (p >= reinterpret_cast<uintptr_t>(texts[i].text.begin) && p <= reinterpret_cast<uintptr_t>(texts[i].text.end)) return i;
  return texts.size();
}

OpenText& TextHolding(const char* at) {
  const size_t i = TextNumber(at);
  return texts[i < texts.size() ? i : 0];
}

const char kNotAScene[] = "is not a VRML or X3D file";

const char* AfterByteOrderMark(const char* p, const char* end) {
  return end - p >= 3 && memcmp(p, "\xEF\xBB\xBF", 3) == 0 ? p + 3 : p;
}

// Whether the text at p begins with the header of VRML 2.0, VRML 1.0 or X3D;
// `grammar` is the one it follows.
bool Announces(const char* p, const char* end, Grammar* grammar) {
  auto begins = [&](const char* header) {
    const size_t n = strlen(header);
    return static_cast<size_t>(end - p) >= n && memcmp(p, header, n) == 0;
  };
  *grammar = begins("#VRML V1.0") ? Grammar::Vrml1 : Grammar::Vrml2;
  return begins("#VRML V2.0") || begins("#VRML V1.0") || begins("#X3D V");
}

// The checks every text passes: no NUL byte, then what its first line
// announces, after a UTF-8 byte order mark; `begin` is moved past the mark.
// False for a first line that announces neither VRML nor X3D.
bool CheckText(const OpenText& t, const char** begin, Grammar* grammar) {
  const char* p = t.text.begin;
  const size_t size = static_cast<size_t>(t.text.end - p);
  if (const char* nul = FirstNul(p, p + size)) RejectAt(nul, "a NUL byte: this is not a text file");
  *begin = AfterByteOrderMark(p, t.text.end);
  return Announces(*begin, t.text.end, grammar);
}

// Whether the file at `path` may hold a scene: gzip data, or a header after
// a byte order mark. Looked at before the file is read whole, so that an
// Inline of a large file of something else costs nothing.
bool MayHoldScene(const std::string& path) {
  fileio::InputFile file;
  if (fileio::OpenInput(&file, path.c_str()) != fileio::INPUT_OPENED) return true;  // said when it is read
  char head[16];
  const size_t n = static_cast<size_t>(std::min<uint64_t>(file.size, sizeof head));
  const bool read = fileio::ReadInput(file, 0, head, n);
  fileio::CloseInput(&file);
  Grammar grammar;
  return !read || (n >= 2 && head[0] == '\x1f' && head[1] == '\x8b') ||
         Announces(AfterByteOrderMark(head, head + n), head + n, &grammar);
}

void CloseTexts() {
  for (OpenText& t : texts) CloseInputText(&t.text);
  texts.clear();
}

// "a.wrl holds no mesh ostrel reads: 3 Sphere, 1 Text", for a run that has
// no triangles.
void SayWhyNoMesh(const Scene& scene) {
  std::string list;
  for (const auto& [type, count] : scene.otherGeometry)
    list += (list.empty() ? ": " : ", ") + std::to_string(count) + " " + Quoted(type);
  std::vector<int64_t> empty(static_cast<size_t>(Geometry::TriangleStripSet) + 1, 0);
  std::vector<bool> counted(scene.faceSets.size(), false);
  for (const SceneBlock& b : scene.blocks)
    if (!counted[static_cast<size_t>(b.faceSet)]) {
      counted[static_cast<size_t>(b.faceSet)] = true;
      ++empty[static_cast<size_t>(scene.faceSets[static_cast<size_t>(b.faceSet)].geometry)];
    }
  for (size_t g = 0; g < empty.size(); ++g)
    if (empty[g] > 0)
      list += (list.empty() ? ": " : ", ") + std::to_string(empty[g]) + " " + GeometryName(static_cast<Geometry>(g)) +
              " without triangles";
  printf("%s holds no mesh ostrel reads%s\n", inputPath, list.c_str());
}

// The VRML (or X3D) text: the scene walked with the files it inlines, then
// the arrays read.
void ReadVrmlText() {
  SceneText input{nullptr, Input().end, Grammar::Vrml2, inputPath, FileIdentity(inputPath)};
  if (!CheckText(texts[0], &input.begin, &input.grammar)) printf(" File does not contain #VRML 2.0 on first line ");
  Scene scene;
  ReadScene(input, applyTransforms, &scene);
  ReadArrays(scene, splitPolygons);
  if (scene.instancesLeftOut > 0)
    printf("%s: %lld instance%s of shapes left out; --transforms places %s\n", inputPath,
           static_cast<long long>(scene.instancesLeftOut), scene.instancesLeftOut == 1 ? "" : "s",
           scene.instancesLeftOut == 1 ? "it" : "them");
  if (ntri == 0) SayWhyNoMesh(scene);
}

}  // namespace

bool EarlierInTheTexts(const char* a, const char* b) {
  if (texts.size() <= 1) return a < b;
  const size_t ta = TextNumber(a), tb = TextNumber(b);
  return ta != tb ? ta < tb : a < b;
}

int64_t LineOf(const char* at) {
  OpenText& t = TextHolding(at);
  const bool onward = t.lined && t.lined <= at;
  int64_t line = onward ? t.line : 1;
  for (const char* p = onward ? t.lined : t.text.begin; p < at; ++p)
    line += *p == '\n' || (*p == '\r' && (p + 1 == t.text.end || p[1] != '\n'));
  t.lined = at;
  t.line = line;
  return line;
}

std::string PlaceOf(const char* at) { return TextHolding(at).path + " line " + std::to_string(LineOf(at)); }

void RejectAt(const char* at, const std::string& what) {
  RejectIfChanged();
  if (placesInBytes)
    printf("Input rejected: %s byte %lld: %s\n", inputPath, static_cast<long long>(at - Input().begin), what.c_str());
  else
    printf("Input rejected: %s: %s\n", PlaceOf(at).c_str(), what.c_str());
  EndRun();
}

void RejectInput(const char* name, const std::string& what) {
  RejectIfChanged();
  printf("Input rejected: %s: %s\n", name, what.c_str());
  EndRun();
}

void RejectInput(const std::string& what) { RejectInput(inputPath, what); }

void RejectAtEnd(const char* end, const std::string& what) {
  const OpenText& t = TextHolding(end);
  const char* last = t.text.end > t.text.begin && t.text.end[-1] == '\n' ? t.text.end - 1 : t.text.end;
  RejectAt(last, what);
}

void RejectAtEnd(const std::string& what) { RejectAtEnd(Input().end, what); }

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

std::string FileIdentity(const std::string& path) {
  std::error_code error;
  std::filesystem::path canonical = std::filesystem::canonical(path, error);
  return error ? std::string() : canonical.string();
}

bool OpenInlinedText(const std::string& path, SceneText* text, std::string* why) {
  if (!MayHoldScene(path)) {
    *why = kNotAScene;
    return false;
  }
  OpenText t;
  t.path = path;
  std::string damage;
  if (!ReadInputText(path.c_str(), &t.text, &damage)) {
    *why = "cannot be opened";
    return false;
  }
  texts.push_back(t);
  if (!damage.empty()) RejectAtEnd(t.text.end, damage);
  const char* begin;
  Grammar grammar;
  if (!CheckText(t, &begin, &grammar)) {
    CloseInputText(&texts.back().text);
    texts.pop_back();
    *why = kNotAScene;
    return false;
  }
  *text = {begin, t.text.end, grammar, path, FileIdentity(path)};
  return true;
}

int ReadVrml() {
  nnode = 0;
  ntri = 0;
  placesInBytes = false;
  // A run that ended early (input refused) leaves its texts; their tables
  // went with the run's others.
  for (OpenText& t : texts) AbandonInputText(&t.text);
  texts.assign(1, OpenText{InputText(), inputPath});
  std::string damage;
  if (!OpenInputText(inputPath, &Input(), &damage)) {
    // Nothing is written: the outputs of an earlier run stay as they were.
    printf("Could not open VRML 2.0 input %s\n", inputPath);
    WaitForKey();
    EndRun();
  }
  if (!damage.empty()) RejectAtEnd(damage);
  const InputFormat format = FormatOf(Input().begin, Input().end);
  if (format == InputFormat::kVrml) ReadVrmlText();
  else ReadMeshFile(format, Input().begin, Input().end, splitPolygons);
  RejectIfChanged();
  CloseTexts();
  StepDone("read");
  return 0;
}
