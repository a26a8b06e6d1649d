// Decimal numbers as the text formats write them, read fast: indices
// (integers) and coordinates (doubles, the value the library's correctly
// rounded conversion gives). A number ends at a blank of the VRML grammar
// (reader.h), a "#" or the end of the text. The fast paths read eight bytes
// at a time, so they look at most eight bytes past a number, never past
// `end`.
#pragma once

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "translator/reader.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

inline bool EndsNumber(const char* p, const char* end) { return p == end || IsBlank(*p) || *p == '#'; }

inline const char* TokenEnd(const char* p, const char* end) {
  while (!EndsNumber(p, end)) ++p;
  return p;
}

// The value of eight digits, digit values (not characters) with the first
// in byte 0: neighbours joined into pairs, pairs into fours, fours into eight.
inline uint32_t EightDigitsValue(uint64_t digits) {
  digits = (digits * (10 * 256 + 1)) >> 8 & 0x00FF00FF00FF00FF;
  digits = (digits * (100 * 65536 + 1)) >> 16 & 0x0000FFFF0000FFFF;
  return static_cast<uint32_t>((digits * (10000 * (uint64_t{1} << 32) + 1)) >> 32);
}

// Eight bytes at p as digit values, and how many of them, from the first,
// are decimal digits: the bytes before the first that is not one.
struct DigitWord {
  uint64_t digits;
  int count;
};

inline DigitWord ReadDigitWord(const char* p) {
  static_assert(std::endian::native == std::endian::little);
  uint64_t word;
  memcpy(&word, p, 8);
  const uint64_t digits = word ^ 0x3030303030303030;  // digit values where there are digits
  // Per byte: set where the value is 10 or more (a carry runs only out of
  // such a byte, past the first of them, which is all that counts).
  const uint64_t others = ((digits + 0x0606060606060606) | digits) & 0xF0F0F0F0F0F0F0F0;
  return {digits, std::countr_zero(others) / 8};
}

// The value of the first n (1 to 8) digits of a DigitWord.
inline uint32_t LeadingDigitsValue(DigitWord w, int n) { return EightDigitsValue(n == 8 ? w.digits : w.digits << (64 - 8 * n)); }

// The usual index, one to seven decimal digits or -1 followed by a blank,
// read from eight bytes at once, without a branch per character. True when
// p held one.
inline bool ParseShortIndex(const char*& p, const char* end, int64_t* value) {
  if (end - p < 8) return false;
  const DigitWord w = ReadDigitWord(p);
  const int n = w.count;
  if (n >= 1 && n <= 7 && EndsNumber(p + n, end)) {
    *value = LeadingDigitsValue(w, n);
    p += n;
    return true;
  }
  uint64_t word;
  memcpy(&word, p, 8);
  if (n == 0 && (word & 0xffff) == ('-' | '1' << 8) && EndsNumber(p + 2, end)) {
    *value = -1;
    p += 2;
    return true;
  }
  return false;
}

// Any index: a decimal or hexadecimal (0x) integer with an optional sign; p
// moves past the token. Values beyond 2^40 saturate, so they stay out of range.
[[gnu::noinline]] inline bool ParseAnyIndex(const char*& p, const char* end, int64_t* value) {
  const char* s = p;
  bool negative = false;
  if (s < end && (*s == '+' || *s == '-')) negative = *s++ == '-';
  int64_t v = 0;
  const char* digits = s;
  const int64_t kSaturated = int64_t{1} << 40;
  if (end - s > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    digits = s += 2;
    for (; s < end; ++s) {
      int d = IsDigit(*s) ? *s - '0' : (*s | 0x20) >= 'a' && (*s | 0x20) <= 'f' ? (*s | 0x20) - 'a' + 10 : -1;
      if (d < 0) break;
      if (v < kSaturated) v = v * 16 + d;
    }
  } else {
    for (; s < end && IsDigit(*s); ++s)
      if (v < kSaturated) v = v * 10 + (*s - '0');
  }
  bool ok = s > digits && EndsNumber(s, end);
  p = ok ? s : TokenEnd(s, end);
  *value = negative ? -v : v;
  return ok;
}

// An index, the usual ones the short way.
inline bool ParseIndex(const char*& p, const char* end, int64_t* value) {
  return ParseShortIndex(p, end, value) || ParseAnyIndex(p, end, value);
}

enum class Number { Ok, NotANumber, NotFinite };

inline const double kExactPowersOf10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

inline const uint64_t kDigitShifts[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// Appends the run of decimal digits at s to m, eight at a time where eight
// bytes are left. Returns the end of the run, or null once m has taken more
// than 19 digits in all (`taken`), which it could not hold.
inline const char* AddDigits(const char* s, const char* end, uint64_t& m, int& taken) {
  for (;;) {
    int n;
    uint64_t value;
    if (end - s >= 8) {
      DigitWord w = ReadDigitWord(s);
      n = w.count;
      if (n == 0) return s;
      value = LeadingDigitsValue(w, n);
    } else {
      n = 0;
      value = 0;
      while (s + n < end && IsDigit(s[n])) value = value * 10 + static_cast<uint64_t>(s[n++] - '0');
      if (n == 0) return s;
    }
    taken += n;
    if (taken > 19) return nullptr;
    m = m * kDigitShifts[n] + value;
    s += n;
    if (n < 8) return s;
  }
}

// The usual coordinate: a sign, digits with a point and fraction, an
// exponent, at most 19 digits in all, whose value the decimal digits as an
// integer below 2^53 times or over an exact power of ten give: one correctly
// rounded operation on exact doubles, the value the library reads. True
// when p held one.
inline bool ParseShortCoordinate(const char*& p, const char* end, double* value) {
  const char* s = p;
  const uint64_t negative = *s == '-';
  s += *s == '-' || *s == '+';
  uint64_t m = 0;
  int taken = 0;
  s = AddDigits(s, end, m, taken);
  int exponent = 0;
  if (s && s < end && *s == '.') {
    const char* fraction = s + 1;
    s = AddDigits(fraction, end, m, taken);
    if (s) exponent = -static_cast<int>(s - fraction);
  }
  if (!s || taken == 0) return false;
  if (s < end && (*s == 'e' || *s == 'E')) {
    ++s;
    const bool down = s < end && *s == '-';
    if (s < end && (*s == '-' || *s == '+')) ++s;
    int shift = 0, digits = 0;
    for (; s < end && IsDigit(*s) && digits < 3; ++digits) shift = shift * 10 + (*s++ - '0');
    if (digits == 0) return false;
    exponent += down ? -shift : shift;
  }
  if (!EndsNumber(s, end) || m > (uint64_t{1} << 53) || exponent < -22 || exponent > 22) return false;
  double v = static_cast<double>(m);
  v = exponent < 0 ? v / kExactPowersOf10[-exponent] : v * kExactPowersOf10[exponent];
  *value = std::bit_cast<double>(std::bit_cast<uint64_t>(v) | negative << 63);  // no branch on the sign
  p = s;
  return true;
}

// The commonest coordinate: a sign, at most seven digits, then a point and
// at most fifteen digits of fraction, 19 in all, no exponent, then the end of
// the number, as exporters write them. Read with no branch on the number
// of digits, which varies from one coordinate to the next: both words of
// the fraction are read and the one that counts is chosen. True when p
// held one.
inline bool ParsePlainCoordinate(const char*& p, const char* end, double* value) {
  const char* s = p;
  const uint64_t negative = *s == '-';
  s += *s == '-' || *s == '+';
  if (end - s < 25) return false;
  const DigitWord whole = ReadDigitWord(s);
  if (whole.count == 0 || whole.count == 8) return false;
  if (s[whole.count] != '.') {
    if (!EndsNumber(s + whole.count, end)) return false;
    const double v = static_cast<double>(LeadingDigitsValue(whole, whole.count));
    *value = std::bit_cast<double>(std::bit_cast<uint64_t>(v) | negative << 63);
    p = s + whole.count;
    return true;
  }
  const char* fraction = s + whole.count + 1;
  const DigitWord first = ReadDigitWord(fraction), second = ReadDigitWord(fraction + 8);
  const int digits = first.count == 8 ? 8 + second.count : first.count;
  if (first.count == 0 || digits == 16 || whole.count + digits > 19) return false;
  uint64_t m = LeadingDigitsValue(whole, whole.count) * kDigitShifts[first.count] + LeadingDigitsValue(first, first.count);
  const uint64_t more = m * kDigitShifts[second.count] + (second.count ? LeadingDigitsValue(second, second.count) : 0);
  m = first.count == 8 ? more : m;
  s = fraction + digits;
  if (!EndsNumber(s, end) || m > (uint64_t{1} << 53)) return false;
  const double v = static_cast<double>(m) / kExactPowersOf10[digits];
  *value = std::bit_cast<double>(std::bit_cast<uint64_t>(v) | negative << 63);
  p = s;
  return true;
}

// A coordinate: optional sign, digits with an optional point and fraction,
// optional exponent; p moves past the token.
inline Number ParseCoordinate(const char*& p, const char* end, double* value) {
  if (ParsePlainCoordinate(p, end, value) || ParseShortCoordinate(p, end, value)) return Number::Ok;
  const char* start = *p == '+' ? p + 1 : p;
  const char* body = *p == '+' || *p == '-' ? p + 1 : p;
  if (body == end || !(IsDigit(*body) || *body == '.')) {
    p = TokenEnd(p, end);
    return Number::NotANumber;
  }
  auto result = std::from_chars(start, end, *value, std::chars_format::general);
  if (result.ec == std::errc::invalid_argument || !EndsNumber(result.ptr, end)) {
    p = TokenEnd(result.ptr > p ? result.ptr : p, end);
    return Number::NotANumber;
  }
  if (result.ec == std::errc::result_out_of_range) {
    // from_chars leaves the value alone beyond the range; strtod gives the
    // correctly rounded underflow or the overflow to infinity.
    std::string text(start, result.ptr);
    *value = strtod(text.c_str(), nullptr);
  }
  p = result.ptr;
  return std::isfinite(*value) ? Number::Ok : Number::NotFinite;
}

// ---- Texts read 64 bytes at a time --------------------------------------------
// What each of 64 bytes is, a bit per byte: bit i tells of byte i.
struct ByteClasses {
  uint64_t blank;  // IsBlank
  uint64_t digit;  // '0' to '9'
  uint64_t minus;  // '-'
  uint64_t one;    // '1'
};

inline ByteClasses ClassifyBytes(const char* p) {
  ByteClasses c{0, 0, 0, 0};
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128();
  for (int k = 0; k < 4; ++k) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    // '\t' to '\r' and '0' to '9' by a subtraction that saturates to zero within the range.
    const __m128i controls = _mm_cmpeq_epi8(_mm_subs_epu8(_mm_sub_epi8(bytes, _mm_set1_epi8(9)), _mm_set1_epi8(4)), zero);
    const __m128i digits = _mm_cmpeq_epi8(_mm_subs_epu8(_mm_sub_epi8(bytes, _mm_set1_epi8('0')), _mm_set1_epi8(9)), zero);
    const __m128i blanks = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8(','))), controls);
    auto bits = [k](__m128i m) { return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(m))) << (16 * k); };
    c.blank |= bits(blanks);
    c.digit |= bits(digits);
    c.minus |= bits(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('-')));
    c.one |= bits(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('1')));
  }
#else
  for (int i = 0; i < 64; ++i) {
    const uint64_t bit = uint64_t{1} << i;
    c.blank |= IsBlank(p[i]) ? bit : 0;
    c.digit |= IsDigit(p[i]) ? bit : 0;
    c.minus |= p[i] == '-' ? bit : 0;
    c.one |= p[i] == '1' ? bit : 0;
  }
#endif
  return c;
}

// The bits set in x (no popcount instruction on every x86-64).
inline int CountBits(uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555;
  x = (x & 0x3333333333333333) + ((x >> 2) & 0x3333333333333333);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0F;
  return static_cast<int>((x * 0x0101010101010101) >> 56);
}

// Calls visit(at, classes, starts) for the 64-byte blocks of [begin, end),
// while it returns true: `at` is where the block begins, `starts` marks the
// bytes that begin a token (a byte that is not blank after one that is; the
// byte before `begin` counts as blank). The bytes of the last block past
// `end` are classed as blanks.
template <class Visit>
void EachBlock(const char* begin, const char* end, Visit&& visit) {
  uint64_t before = 0;  // bit 0: the byte before the block is not blank
  auto block = [&](const char* at, const char* bytes) {
    ByteClasses c = ClassifyBytes(bytes);
    const uint64_t tokens = ~c.blank;
    const uint64_t starts = tokens & ~(tokens << 1 | before);
    before = tokens >> 63;
    return visit(at, c, starts);
  };
  const char* p = begin;
  for (; end - p >= 64; p += 64)
    if (!block(p, p)) return;
  if (p == end) return;
  char copy[64];
  memcpy(copy, p, static_cast<size_t>(end - p));
  memset(copy + (end - p), ' ', static_cast<size_t>(64 - (end - p)));
  block(p, copy);
}
