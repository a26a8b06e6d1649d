// ostrel's driver: takes the options and the merge angle from the command
// line, prints the banner, runs the four stages once and waits for RETURN
// before the console closes. Without options it runs as it always has: on
// a.wrl, writing a.dovrek and a.nas, the angle being its only argument.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "fileio/fileio.h"
#include "translator/ostrel.h"
#include "translator/run.h"

// The merge angle as a leading decimal number of the argument (white space
// skipped; optional sign, digits with an optional point and fraction,
// optional exponent). Hexadecimal forms, inf and nan are not numbers here.
// Returns false, leaving the angle alone, when the argument does not begin
// with a number.
static bool ParseAngle(const char* text, double* angle) {
  const char* s = text;
  while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
  const char* p = s;
  if (*p == '+' || *p == '-') ++p;
  size_t digits = strspn(p, "0123456789");
  const char* q = p + digits;
  if (*q == '.') {
    size_t fraction = strspn(q + 1, "0123456789");
    digits += fraction;
    q += 1 + fraction;
  }
  if (digits == 0) return false;
  if (*q == 'e' || *q == 'E') {
    const char* t = q + 1;
    if (*t == '+' || *t == '-') ++t;
    size_t exponent = strspn(t, "0123456789");
    if (exponent > 0) q = t + exponent;
  }
  // strtod reads exactly this prefix: it stops at the same character.
  size_t length = static_cast<size_t>(q - s);
  char number[512];
  if (length >= sizeof number) return false;
  memcpy(number, s, length);
  number[length] = '\0';
  *angle = strtod(number, nullptr);
  return true;
}

// Working storage besides the tables (lists of shapes, of a face's edges,
// output blocks) runs out as a table does: the report, and the run ends.
static void* AllocateStorage(size_t bytes) {
  void* p = malloc(bytes ? bytes : 1);
  if (!p) ReportOutOfMemory(bytes, " bytes of memory for working storage in ostrel");
  return p;
}
void* operator new(size_t bytes) { return AllocateStorage(bytes); }
void* operator new[](size_t bytes) { return AllocateStorage(bytes); }
// The nothrow forms keep their meaning: null, for callers that can do with less.
void* operator new(size_t bytes, const std::nothrow_t&) noexcept { return malloc(bytes ? bytes : 1); }
void* operator new[](size_t bytes, const std::nothrow_t&) noexcept { return malloc(bytes ? bytes : 1); }
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { free(p); }

static const char kUsage[] =
    "Usage: ostrel [OPTIONS] [ANGLE]\n"
    "Translates the triangle meshes of a VRML 2.0 file (a.wrl) into a POLY deck\n"
    "(a.dovrek) and an FS bulk-data file (a.nas). ANGLE is the merge angle in\n"
    "degrees (default 1): neighbouring triangles whose normals differ by less\n"
    "join one face. STL, OBJ, PLY and OFF files are read too, told by their\n"
    "content: each STL solid is a block whose equal corners are welded into\n"
    "nodes; each OBJ group (o, g) is a block of the vertices it uses.\n"
    "\n"
    "  -i, --input FILE    read FILE (gzip-compressed or not) instead of a.wrl, and\n"
    "                      write the outputs beside it, named after it without its\n"
    "                      extension\n"
    "  -o, --output BASE   write BASE.dovrek and BASE.nas\n"
    "      --triangulate   split faces of more than three corners into triangles\n"
    "      --transforms    place each shape's points by the Transform nodes around it,\n"
    "                      and every instance of it where it is used\n"
    "      --no-wait       end without waiting for RETURN\n"
    "  -h, --help          print this help and exit\n"
    "      --version       print the version and exit\n";

// An argument that begins with "-" is an option, unless it is a number
// (a negative merge angle) or "-" alone.
static bool IsOption(const char* arg) {
  return arg[0] == '-' && arg[1] != '\0' && !(arg[1] >= '0' && arg[1] <= '9') && arg[1] != '.';
}

static int UsageError(const std::string& what) {
  fprintf(stderr, "ostrel: %s\n%s", what.c_str(), kUsage);
  return 2;
}

// FILE without its extension (and without ".gz" before that), for the
// outputs of -i FILE: "models/part.wrl.gz" gives "models/part".
static std::string BaseName(std::string path) {
  for (int pass = 0; pass < 2; ++pass) {
    size_t name = static_cast<size_t>(fileio::PathFileName(path.c_str()) - path.c_str());
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot <= name) break;
    bool gz = path.compare(dot, std::string::npos, ".gz") == 0;
    path.erase(dot);
    if (!gz) break;
  }
  return path;
}

int main(int argc, char** argv) {
  KeepFreedMemory();
#ifdef SIGPIPE
  // A console that went away (ostrel | head -1) is no reason to lose the
  // outputs: printing then fails and the run goes on.
  signal(SIGPIPE, SIG_IGN);
#endif
  std::vector<const char*> positional;
  const char* input = nullptr;
  const char* output = nullptr;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (optionsEnded || !IsOption(arg)) {
      positional.push_back(arg);
      continue;
    }
    std::string option = arg;
    const char* value = nullptr;
    size_t equals = option.find('=');
    if (option.compare(0, 2, "--") == 0 && equals != std::string::npos) {
      value = arg + equals + 1;
      option.erase(equals);
    }
    bool takesValue = option == "-i" || option == "--input" || option == "-o" || option == "--output";
    if (value && !takesValue) return UsageError("option " + option + " takes no value");
    if (takesValue && !value) {
      if (i + 1 == argc) return UsageError("option " + option + " needs a file name");
      value = argv[++i];
    }
    if (option == "--") {
      optionsEnded = true;
    } else if (option == "-h" || option == "--help") {
      fputs(kUsage, stdout);
      return 0;
    } else if (option == "--version") {
      printf("ostrel version 2.0 (HALVEX tools " HALVEX_VERSION ")\n");
      return 0;
    } else if (option == "--triangulate") {
      splitPolygons = true;
    } else if (option == "--transforms") {
      applyTransforms = true;
    } else if (option == "--no-wait") {
      keyWait = false;
    } else if (option == "-i" || option == "--input") {
      input = value;
    } else if (option == "-o" || option == "--output") {
      output = value;
    } else {
      return UsageError("unknown option " + option);
    }
  }
  double angle = 1.0;
  if (positional.size() == 1) ParseAngle(positional[0], &angle);
  static std::string deck, fs;
  if (input || output) {
    std::string base = output ? output : BaseName(input);
    deck = base + ".dovrek";
    fs = base + ".nas";
    deckPath = deck.c_str();
    fsPath = fs.c_str();
  }
  if (input) inputPath = input;

  printf("\n");
  printf("OSTREL: Vrml To DOVREK Poly Translator, version 2.0 .....\n");
  printf("\n");
  printf("Merge angle of triangles into faces: %e deg.\n", angle);

  ReadVrml();
  GetEdges();
  // The FS file and the deck of one run belong together: a run writing the
  // same ones at the same time waits until this one is done.
  if (fileio::LockOutputs(deckPath, false) == fileio::LOCK_BUSY) {
    printf("Waiting for another run writing %s and %s ...\n", fsPath, deckPath);
    fflush(stdout);
    fileio::LockOutputs(deckPath, true);
  }
  AssemblePiecewiseLinearComplexes(angle);
  WritePolyDeck(angle);
  fileio::UnlockOutputs();

  printf("\n");
  printf("Successful termination of OSTREV.  Hit <RETURN> to close...\n");
  WaitForKey();
  return RunStatus;
}
