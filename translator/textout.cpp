#include "translator/textout.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "translator/os.h"

namespace {

using uint128 = unsigned __int128;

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

// |v| x 10^k rounded as ScaledMagnitude rounds it, for |v| x 10^k below
// 10^13 and |k| within the table: the one correctly rounded product or
// quotient of doubles is then within a thousandth of the exact value, so
// it rounds the same way unless it lies that close to a half.
uint64_t RoundedScaled(double magnitude, int k) {
  double scaled = k >= 0 ? magnitude * static_cast<double>(kPowersOf10[k])
                         : magnitude / static_cast<double>(kPowersOf10[-k]);
  int64_t whole = static_cast<int64_t>(scaled);
  double fraction = scaled - static_cast<double>(whole);
  if (std::fabs(fraction - 0.5) < 0.001) return ScaledMagnitude(Decompose(magnitude), k);
  return static_cast<uint64_t>(whole) + (fraction > 0.5);  // no branch: either way is as likely
}

// Fields are put together in 64-bit words, character i in byte i, and
// stored whole: a character stored alone and read back in a word would
// stall the processor.
static_assert(std::endian::native == std::endian::little);
const uint64_t kZeros = 0x3030303030303030;   // "00000000"
const uint64_t kBlanks = 0x2020202020202020;  // eight spaces

// The four decimal digits of every number below 10^4, zero-padded, as
// digit values in the bytes of a word, the first in byte 0.
constexpr std::array<uint32_t, 10000> MakeFourDigits() {
  std::array<uint32_t, 10000> table{};
  for (uint32_t v = 0; v < 10000; ++v) table[v] = v / 1000 | (v / 100 % 10) << 8 | (v / 10 % 10) << 16 | (v % 10) << 24;
  return table;
}
constexpr std::array<uint32_t, 10000> kFourDigits = MakeFourDigits();

// The eight decimal digits of v < 10^8, zero-padded, as digit values (add
// kZeros for the characters), the first in byte 0.
uint64_t EightDigits(uint32_t v) { return kFourDigits[v / 10000] | uint64_t{kFourDigits[v % 10000]} << 32; }

// The leading zeros of EightDigits' digits, at most 7: the last digit always shows.
int LeadingZeros(uint64_t digits) { return digits ? std::min(std::countr_zero(digits) / 8, 7) : 7; }

char* Store(char* p, uint64_t word, size_t bytes) {
  memcpy(p, &word, bytes);
  return p + bytes;
}

}  // namespace

// The powers of ten 1e-5 to 1e15, each the double nearest to it.
const double kDecades[] = {1e-5, 1e-4, 1e-3, 1e-2, 1e-1, 1e0, 1e1, 1e2, 1e3, 1e4, 1e5,
                           1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

[[gnu::noinline]] static char* PutScientificByLibrary(char* p, double v) {
  return std::to_chars(p, p + 32, v, std::chars_format::scientific, 6).ptr;
}

// Values from 1e-5 to 1e15 are rounded exactly, the others by the library's
// general formatter.
char* PutScientific(char* p, double v) {
  double magnitude = std::fabs(v);
  if (!(magnitude >= 1e-5 && magnitude < 1e15)) return PutScientificByLibrary(p, v);
  // The decimal exponent from the binary one is the right one or one less;
  // the powers of ten tell which, but for values within an ulp of one, and
  // for seven digits that round up to ten million: the digits tell then.
  int exponent = ((Decompose(v).e + 52) * 78913) >> 18;  // floor(x log10 2), x below 2^10 in size
  if (magnitude >= kDecades[exponent + 6]) ++exponent;
  uint64_t digits = RoundedScaled(magnitude, 6 - exponent);
  if (digits >= 10000000) digits = RoundedScaled(magnitude, 6 - ++exponent);
  else if (digits < 1000000) digits = RoundedScaled(magnitude, 6 - --exponent);
  if (digits >= 10000000) digits = RoundedScaled(magnitude, 6 - ++exponent);  // rounding carried into an eighth digit
  *p = '-';
  p += std::signbit(v);  // no branch: the sign is as likely as not
  // The seven digits as "0ddddddd", the first then moved over the point.
  uint64_t text = EightDigits(static_cast<uint32_t>(digits)) + kZeros;
  text = (text & ~uint64_t{0xffff}) | ((text >> 8) & 0xff) | uint64_t{'.'} << 8;
  p = Store(p, text, 8);
  unsigned shown = static_cast<unsigned>(exponent < 0 ? -exponent : exponent);
  uint64_t sign = exponent < 0 ? '-' : '+';
  uint64_t tail = 'e' | sign << 8 | uint64_t{'0' + shown / 10} << 16 | uint64_t{'0' + shown % 10} << 24;
  return Store(p, tail, 4);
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

// A value whose "%f" has eight integer digits or more, with its sign.
[[gnu::noinline]] static char* PutWideFixed8(char* p, double v) {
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

char* PutFixed8(char* p, double v) {
  // Below this the integer part has at most 7 digits, which fit beside the
  // sign. (Closer to 1e7 the rounding may carry into an eighth digit,
  // leaving a negative value no room for its sign: the wide path knows
  // that case.)
  double magnitude = std::fabs(v);
  if (!(magnitude < 9999999.5)) return PutWideFixed8(p, v);
  // "%f" in integers: the value in millionths, rounded; "iiiiiiii" and
  // ".ffffff" in two words, then the integer part's leading zeros shifted
  // out: the eight characters from the sign or the first digit on.
  uint64_t millionths = RoundedScaled(magnitude, 6);
  uint64_t whole = EightDigits(static_cast<uint32_t>(millionths / 1000000));
  uint64_t fraction = ((EightDigits(static_cast<uint32_t>(millionths % 1000000)) + kZeros) >> 8 & ~uint64_t{0xff}) | '.';
  // A negative value's sign takes the place of the last leading zero (there
  // is always one); the sign is as likely as not, so no branch.
  uint64_t negative = std::signbit(v);
  int skip = LeadingZeros(whole) - static_cast<int>(negative);
  whole = (whole + kZeros) + ((uint64_t{'-'} - '0') << (8 * skip)) * negative;
  // skip is at most 7; fraction << (64 - 8 skip) done as two shifts, which stay defined for skip 0.
  return Store(p, whole >> (8 * skip) | (fraction << 1) << (63 - 8 * skip), 8);
}

char* PutInt8(char* p, int32_t v) {
  if (v >= 0 && v <= 99999999) {  // the only values the writers have: the digits, leading zeros as spaces
    uint64_t digits = EightDigits(static_cast<uint32_t>(v));
    uint64_t blanks = (uint64_t{1} << (8 * LeadingZeros(digits))) - 1;
    return Store(p, ((digits + kZeros) & ~blanks) | (kBlanks & blanks), 8);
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

char* PutInt(char* p, int64_t v) {
  if (v < 0 || v > 99999999) return std::to_chars(p, p + 24, v).ptr;
  // The digits without their leading zeros, stored as one word.
  uint64_t digits = EightDigits(static_cast<uint32_t>(v));
  int skip = LeadingZeros(digits);
  Store(p, (digits + kZeros) >> (8 * skip), 8);
  return p + 8 - skip;
}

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
