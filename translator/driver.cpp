// ostrel's driver: takes the merge angle, prints the banner, runs the four
// stages once and waits for RETURN before the console closes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "ostrel.h"
#include "run.h"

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

int main(int argc, char** argv) {
  KeepFreedMemory();
  double angle = 1.0;
  if (argc == 2) ParseAngle(argv[1], &angle);

  printf("\n");
  printf("OSTREL: Vrml To DOVREK Poly Translator, version 2.0 .....\n");
  printf("\n");
  printf("Merge angle of triangles into faces: %e deg.\n", angle);

  ReadVrml();
  GetEdges();
  AssemblePiecewiseLinearComplexes(angle);
  WritePolyDeck(angle);

  printf("\n");
  printf("Successful termination of OSTREV.  Hit <RETURN> to close...\n");
  WaitForKey();
  return RunStatus;
}
