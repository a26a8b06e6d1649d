#include "textout.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "system.h"

namespace {

using uint128 = unsigned __int128;

// The digit pairs "00" to "99".
const char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

const uint64_t kPowersOf10[] = {1,           10,           100,           1000,           10000,
                                100000,      1000000,      10000000,      100000000,      1000000000,
                                10000000000, 100000000000, 1000000000000, 10000000000000, 100000000000000,
                                1000000000000000};

// A normal double's magnitude as m x 2^e, m an integer below 2^53.
struct Binary {
  uint64_t m;
  int e;
};

Binary Decompose(double v) {
  uint64_t bits = std::bit_cast<uint64_t>(v);
  int biased = static_cast<int>((bits >> 52) & 0x7ff);
  return {(bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52), biased - 1075};
}

// n / 2^shift rounded to the nearest integer, ties to even, as printf rounds.
uint64_t RoundShift(uint128 n, int shift) {
  if (shift <= 0) return static_cast<uint64_t>(n << -shift);
  if (shift >= 127) return 0;  // n is far below 2^126 here: less than a half
  uint128 q = n >> shift, rest = n - (q << shift), half = uint128{1} << (shift - 1);
  if (rest > half || (rest == half && (q & 1))) ++q;
  return static_cast<uint64_t>(q);
}

// n / d rounded to the nearest integer, ties to even.
uint64_t RoundDivide(uint128 n, uint128 d) {
  uint128 q = n / d, rest = n - q * d;
  if (2 * rest > d || (2 * rest == d && (q & 1))) ++q;
  return static_cast<uint64_t>(q);
}

// |v| x 10^k, rounded; |v| x 10^k below 2^63 and k within the table.
uint64_t ScaledMagnitude(Binary b, int k) {
  if (k >= 0) return RoundShift(uint128{b.m} * kPowersOf10[k], -b.e);
  if (b.e >= 0) return RoundDivide(uint128{b.m} << b.e, kPowersOf10[-k]);
  return RoundDivide(b.m, uint128{kPowersOf10[-k]} << -b.e);
}

// `count` digits of n, zero-padded, ending at `end`.
void PutDigitsBefore(char* end, uint64_t n, int count) {
  for (; count >= 2; count -= 2, n /= 100) {
    end -= 2;
    memcpy(end, kPairs + 2 * (n % 100), 2);
  }
  if (count) *--end = static_cast<char>('0' + n % 10);
}

}  // namespace

// Values from 1e-5 to 1e15 are rounded exactly in integers, the others by
// the library's general formatter.
char* PutScientific(char* p, double v) {
  double magnitude = std::fabs(v);
  if (!(magnitude >= 1e-5 && magnitude < 1e15)) return std::to_chars(p, p + 32, v, std::chars_format::scientific, 6).ptr;
  Binary b = Decompose(v);
  // The decimal exponent from the binary one, within one of the right one.
  int exponent = static_cast<int>(std::floor((b.e + 52) * 0.30102999566398120));
  uint64_t digits = ScaledMagnitude(b, 6 - exponent);
  if (digits >= 10000000) digits = ScaledMagnitude(b, 6 - ++exponent);
  else if (digits < 1000000) digits = ScaledMagnitude(b, 6 - --exponent);
  if (digits >= 10000000) digits = ScaledMagnitude(b, 6 - ++exponent);  // rounding carried into an eighth digit
  if (std::signbit(v)) *p++ = '-';
  *p = static_cast<char>('0' + digits / 1000000);
  p[1] = '.';
  PutDigitsBefore(p + 8, digits % 1000000, 6);
  p[8] = 'e';
  p[9] = exponent < 0 ? '-' : '+';
  PutDigitsBefore(p + 12, static_cast<uint64_t>(exponent < 0 ? -exponent : exponent), 2);
  return p + 12;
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
  double magnitude = std::fabs(v);
  if (magnitude < 9999999.5) {
    // "%f" in integers: the value in millionths, rounded; at most 7 integer
    // digits and the sign, so at least one decimal always shows. (Closer to
    // 1e7 the rounding may carry into an eighth digit, leaving a negative
    // value no room for its sign: the general path below knows that case.)
    uint64_t millionths = magnitude < 1e-7 ? 0 : ScaledMagnitude(Decompose(v), 6);
    char text[24];
    char* end = text + sizeof text;
    PutDigitsBefore(end, millionths % 1000000, 6);
    end[-7] = '.';
    char* q = end - 7;
    uint64_t whole = millionths / 1000000;
    do {
      *--q = static_cast<char>('0' + whole % 10);
      whole /= 10;
    } while (whole);
    if (std::signbit(v)) *--q = '-';
    memcpy(p, q, 8);  // "%f" is never shorter than "0.000000"
    return p + 8;
  }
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

// As asctime writes it, without the line end: the names are the C locale's on
// every system, and the day of the month is padded with a blank.
void FormatTimestamp(char out[25]) {
  static const char kDays[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  struct tm local;
  if (!LocalTime(time(nullptr), &local)) {
    out[0] = '\0';
    return;
  }
  char text[64];  // 24 characters up to the year 9999
  snprintf(text, sizeof text, "%s %s %2d %02d:%02d:%02d %d", kDays[local.tm_wday], kMonths[local.tm_mon],
           local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, local.tm_year + 1900);
  memcpy(out, text, 24);
  out[24] = '\0';
}
