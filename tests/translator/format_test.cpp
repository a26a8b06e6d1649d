// The fast number fields must equal glibc's printf for every double.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "translator/textout.h"

namespace {

std::string Scientific(double v) {
  char buffer[64];
  return std::string(buffer, PutScientific(buffer, v));
}

std::string Fixed8(double v) {
  char buffer[64];
  return std::string(buffer, PutFixed8(buffer, v));
}

std::string Printf(const char* format, double v) {
  char buffer[512];
  snprintf(buffer, sizeof buffer, format, v);
  return buffer;
}

// Doubles where formatting goes wrong if it goes wrong anywhere: signed
// zeros, denormals, extremes, powers of ten and their neighbours, exact
// decimal ties at the sixth decimal and the seventh significant digit.
std::vector<double> EdgeCases() {
  std::vector<double> v = {0.0, -0.0, DBL_MIN, -DBL_MIN, DBL_MAX, -DBL_MAX, DBL_TRUE_MIN, 5e-324, 1e-310,
                           0.5, 1.5, 2.5, 0.0000005, 0.0000015, 0.0078125, 0.00000095, 9.9999995, 99999999.5,
                           12345678.0, -1234567.0, 99999999.9999999, 1e100, 9.999995e99, 1e-100, 123.456789,
                           250.5, -0.5, 1e7, -1e7, 1e8, -1e8, 4.35, 0.125, 1.0000005};
  for (int e = -320; e <= 308; ++e) {
    double p = std::pow(10.0, e);
    v.push_back(p);
    v.push_back(std::nextafter(p, 0.0));
    v.push_back(std::nextafter(p, INFINITY));
    v.push_back(-p);
  }
  // Exact binary fractions whose decimal expansion ends in 5 at the rounding digit.
  for (int k = 1; k < 60; ++k) {
    v.push_back(std::ldexp(1.0, -k));
    v.push_back(std::ldexp(3.0, -k));
    v.push_back(1.0 + std::ldexp(1.0, -k));
    v.push_back(std::ldexp(1234567.0, -k));
  }
  return v;
}

// Random bit patterns (every exponent), plus dyadic rationals with few
// digits, which hit rounding ties far more often than random bits do.
double RandomDouble(std::mt19937_64& random, int kind) {
  if (kind == 0) {
    for (;;) {
      uint64_t bits = random();
      double v;
      memcpy(&v, &bits, sizeof v);
      if (std::isfinite(v)) return v;
    }
  }
  double v = std::ldexp(static_cast<double>(random() % 100000000), -static_cast<int>(random() % 40));
  if (kind == 2) v = std::ldexp(v, static_cast<int>(random() % 60));
  return random() & 1 ? -v : v;
}

TEST(Format, ScientificMatchesPrintf) {
  for (double v : EdgeCases()) ASSERT_EQ(Scientific(v), Printf("%9.6e", v)) << v;
  std::mt19937_64 random(20261220);
  for (int i = 0; i < 4000000; ++i) {
    double v = RandomDouble(random, i % 3);
    ASSERT_EQ(Scientific(v), Printf("%9.6e", v)) << v;
  }
}

// The FS field: "%8f" cut to eight characters wherever that keeps the
// integer part; otherwise the real form with an implied exponent.
TEST(Format, Fixed8MatchesPrintfWhereTheIntegerPartFits) {
  std::mt19937_64 random(7);
  std::vector<double> values = EdgeCases();
  for (int i = 0; i < 4000000; ++i) values.push_back(RandomDouble(random, 1 + i % 2) * (i % 5 == 0 ? 1e-6 : 1.0));
  for (double v : values) {
    std::string text = Printf("%8f", v);
    if (text.find('.') > 8) continue;
    ASSERT_EQ(Fixed8(v), text.substr(0, 8)) << v;
  }
}

TEST(Format, Fixed8ExamplesAndWideValues) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {1.5, "1.500000"},      {12.5, "12.50000"},    {-1.5, "-1.50000"},    {123.456789, "123.4567"},
      {250.5, "250.5000"},    {0, "0.000000"},       {-0.5, "-0.50000"},    {-0.0, "-0.00000"},
      {12345678, "12345678"}, {-1234567, "-1234567"}, {123456789, "1.2346+8"}, {-123456789, "-1.235+8"},
      {99999999.9999999, "1.0000+8"}, {-12345678, "-1.235+7"}, {1e100, "1.00+100"}, {-1e300, "-1.0+300"},
      {9.99996e9, "1.000+10"}, {9999999.9999996, "10000000"}, {-9999999.9999996, "-1.000+7"},
      {-9999999.4999999, "-9999999"},
  };
  for (const Case& c : cases) EXPECT_EQ(Fixed8(c.value), c.text) << c.value;
}

// Every number of digits (each power of ten and its neighbours), beyond the
// field, negative, and random values, in "%8d" and "%d".
TEST(Format, IntegersMatchPrintf) {
  std::vector<int32_t> values = {42, 1234567, -5, -1234567, 123456789, INT32_MAX, INT32_MIN};
  for (int32_t p = 1; p <= 100000000; p *= 10)
    for (int32_t v : {p - 1, p, p + 1}) values.push_back(v);
  std::mt19937 random(11);
  for (int i = 0; i < 100000; ++i) values.push_back(static_cast<int32_t>(random() % 100000000));
  char buffer[16];
  for (int32_t v : values) {
    char expected[16];
    snprintf(expected, sizeof expected, "%8d", v);
    ASSERT_EQ(std::string(buffer, PutInt8(buffer, v)), expected) << v;
    char wide[32];
    snprintf(expected, sizeof expected, "%d", v);
    ASSERT_EQ(std::string(wide, PutInt(wide, v)), expected) << v;
  }
}

// The fields of numbers in a row as the writers make them: each from the
// one before, one on, the same again, or a jump.
TEST(Format, CountingFieldsMatchPrintf) {
  std::vector<int32_t> values = {1, 1, 2, 9, 10, 10, 11, 99, 100, 101, 5, 6, 7};
  for (int32_t v = 999990; v < 1000012; ++v) values.insert(values.end(), {v, v});
  std::mt19937 random(12);
  for (int i = 0; i < 10000; ++i) {
    const int32_t v = static_cast<int32_t>(random() % 99999990);
    values.insert(values.end(), {v, v + 1, v + 1, v + 2, v + 3});
  }
  values.push_back(99999999);
  CountingField field(values[0]);
  for (int32_t v : values) {
    field.MoveTo(v);
    char expected[16], text[8];
    snprintf(expected, sizeof expected, "%8d", v);
    field.Put(text);
    ASSERT_EQ(std::string(text, 8), expected) << v;
  }
  // Counted on to the largest that fits.
  CountingField counted(99999990);
  for (int32_t v = 99999990;; ++v) {
    char expected[16], text[8];
    snprintf(expected, sizeof expected, "%8d", v);
    counted.Put(text);
    ASSERT_EQ(std::string(text, 8), expected) << v;
    if (v == 99999999) break;
    counted.Next();
  }
}

}  // namespace
