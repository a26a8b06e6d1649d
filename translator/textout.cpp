#include "textout.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>


char* PutScientific(char* p, double v) {
  return std::to_chars(p, p + 32, v, std::chars_format::scientific, 6).ptr;
}

// The real form with an implied exponent: as many mantissa digits as fit in
// eight characters beside the sign and the exponent ("1.2346+8", "-1.2+300").
static char* PutImpliedExponent(char* p, double v) {
  bool negative = v < 0;
  int exponentDigits = 1;
  for (;;) {
    int decimals = 8 - negative - 3 - exponentDigits;
    char text[64];
    snprintf(text, sizeof text, "%.*e", decimals, v);
    char* e = strchr(text, 'e');
    int exponent = atoi(e + 1);
    char digits[16];
    int n = snprintf(digits, sizeof digits, "%d", exponent < 0 ? -exponent : exponent);
    if (n != exponentDigits) {  // rounding carried into another exponent digit
      exponentDigits = n;
      continue;
    }
    size_t mantissa = static_cast<size_t>(e - text);
    memcpy(p, text, mantissa);
    p += mantissa;
    *p++ = exponent < 0 ? '-' : '+';
    memcpy(p, digits, n);
    return p + n;
  }
}

char* PutFixed8(char* p, double v) {
  char text[400];  // "%f" of the largest double has 309 integer digits
  char* end = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 6).ptr;
  size_t length = static_cast<size_t>(end - text);
  size_t integerPart = static_cast<size_t>(static_cast<char*>(memchr(text, '.', length)) - text);
  if (integerPart > 8) return PutImpliedExponent(p, v);
  if (length >= 8) {
    memcpy(p, text, 8);
  } else {
    memset(p, ' ', 8 - length);
    memcpy(p + 8 - length, text, length);
  }
  return p + 8;
}

char* PutInt8(char* p, int32_t v) {
  if (v >= 0 && v <= 99999999) {  // the only values the writers have; digits from the right
    static const char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    char* q = p + 8;
    uint32_t u = static_cast<uint32_t>(v);
    while (u >= 100) {
      q -= 2;
      memcpy(q, kPairs + 2 * (u % 100), 2);
      u /= 100;
    }
    if (u >= 10) {
      q -= 2;
      memcpy(q, kPairs + 2 * u, 2);
    } else {
      *--q = static_cast<char>('0' + u);
    }
    memset(p, ' ', static_cast<size_t>(q - p));
    return p + 8;
  }
  char text[16];
  char* end = std::to_chars(text, text + sizeof text, v).ptr;
  size_t length = static_cast<size_t>(end - text);
  if (length < 8) {
    memset(p, ' ', 8 - length);
    p += 8 - length;
  }
  memcpy(p, text, length);
  return p + length;
}

char* PutInt(char* p, int64_t v) { return std::to_chars(p, p + 24, v).ptr; }

void FormatTimestamp(char out[25]) {
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  if (strftime(out, 25, "%a %b %e %H:%M:%S %Y", &local) == 0) out[0] = '\0';
}
