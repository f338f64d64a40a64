#include "comm/Scanf.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>

namespace {

struct TMacCase {
  const char* Input;
  const char* Format;
  int32_t Result;
  std::array<uint8_t, 6> Bytes;
};

class ScanfMac : public testing::TestWithParam<TMacCase> {};

TEST_P(ScanfMac, StoresOneByteFieldsAndCountsThem) {
  const TMacCase& c = GetParam();
  std::array<uint8_t, 6> mac{};
  int32_t n = Scanf(c.Input, c.Format, {&mac[0], &mac[1], &mac[2], &mac[3], &mac[4], &mac[5]});
  EXPECT_EQ(n, c.Result);
  EXPECT_EQ(mac, c.Bytes);
}

constexpr const char* kDots = "%Hx.%Hx.%Hx.%Hx.%Hx.%Hx";
constexpr const char* kColons = "%Hx:%Hx:%Hx:%Hx:%Hx:%Hx";

INSTANTIATE_TEST_SUITE_P(
    WorkedTable, ScanfMac,
    testing::Values(TMacCase{"00.1A.2b.03.4.FF", kDots, 6, {0x00, 0x1A, 0x2B, 0x03, 0x04, 0xFF}},
                    TMacCase{"00:1A:2B:03:04:FF", kDots, 1, {}},
                    TMacCase{"00:1A:2B:03:04:FF", kColons, 6, {0x00, 0x1A, 0x2B, 0x03, 0x04, 0xFF}},
                    // The blank before the dot does not match it.
                    TMacCase{" 00 .1A", kDots, 1, {}}, TMacCase{" 00 .1A", kColons, 1, {}},
                    TMacCase{"", kDots, -1, {}}, TMacCase{"", kColons, -1, {}},
                    // Digits run on past a byte: the value is truncated, the field is whole.
                    TMacCase{"1FF.-1.0.0.0.0", kDots, 6, {0xFF, 0xFF, 0, 0, 0, 0}},
                    // Stops at the first field that is not hexadecimal; earlier bytes stay.
                    TMacCase{"11.22.zz.44.55.66", kDots, 2, {0x11, 0x22, 0, 0, 0, 0}}));

// One integer field into a 64-bit target: format, input, result, stored value.
struct TIntCase {
  const char* Format;
  const char* Input;
  int32_t Result;
  uint64_t Value;
};

class ScanfInteger : public testing::TestWithParam<TIntCase> {};

TEST_P(ScanfInteger, ConvertsByTypeAndSize) {
  const TIntCase& c = GetParam();
  uint64_t value = 0xDEADBEEFDEADBEEFull;
  const uint64_t untouched = value;
  EXPECT_EQ(Scanf(c.Input, c.Format, {&value}), c.Result) << c.Format << " on " << c.Input;
  if (c.Result == 1) {
    // Only the bytes of the size are written; the rest keeps the fill.
    EXPECT_EQ(value, c.Value) << c.Format << " on " << c.Input;
  } else {
    EXPECT_EQ(value, untouched);
  }
}

constexpr uint64_t kFill = 0xDEADBEEFDEADBEEFull;
constexpr uint64_t Low32(uint32_t v) { return (kFill & 0xFFFFFFFF00000000ull) | v; }
constexpr uint64_t Low16(uint16_t v) { return (kFill & 0xFFFFFFFFFFFF0000ull) | v; }
constexpr uint64_t Low8(uint8_t v) { return (kFill & 0xFFFFFFFFFFFFFF00ull) | v; }

INSTANTIATE_TEST_SUITE_P(
    Table, ScanfInteger,
    testing::Values(TIntCase{"%d", "  -42", 1, Low32(static_cast<uint32_t>(-42))},
                    TIntCase{"%u", "+17", 1, Low32(17)},
                    TIntCase{"%D", "5", 1, Low32(5)},  // type letters in either case
                    TIntCase{"%o", "777", 1, Low32(0777)},
                    TIntCase{"%o", "8", 0, 0},
                    TIntCase{"%x", "0x1F", 1, Low32(0)},  // no prefix: stops at the x
                    TIntCase{"%X", "ffFF", 1, Low32(0xFFFF)},
                    TIntCase{"%i", "0x1F", 1, Low32(0x1F)}, TIntCase{"%i", "$1f", 1, Low32(0x1F)},
                    TIntCase{"%i", "017", 1, Low32(017)}, TIntCase{"%i", "0", 1, Low32(0)},
                    TIntCase{"%i", "-19", 1, Low32(static_cast<uint32_t>(-19))},
                    TIntCase{"%p", "BEEF", 1, Low32(0xBEEF)},
                    TIntCase{"%hd", "70000", 1, Low16(static_cast<uint16_t>(70000))},
                    TIntCase{"%l16d", "65535", 1, Low16(65535)},
                    TIntCase{"%Hd", "300", 1, Low8(44)}, TIntCase{"%l8x", "1ff", 1, Low8(0xFF)},
                    TIntCase{"%ld", "-1", 1, Low32(0xFFFFFFFF)},
                    TIntCase{"%l32u", "7", 1, Low32(7)},
                    TIntCase{"%Ld", "-1", 1, 0xFFFFFFFFFFFFFFFFull},
                    TIntCase{"%lld", "123456789012", 1, 123456789012ull},
                    TIntCase{"%l64x", "123456789abcdef0", 1, 0x123456789abcdef0ull},
                    // Accumulation wraps modulo 2^64.
                    TIntCase{"%Lx", "10000000000000001", 1, 1},
                    // The sign counts against the width.
                    TIntCase{"%2d", "-123", 1, Low32(static_cast<uint32_t>(-1))},
                    TIntCase{"%1d", "-5", 0, 0},
                    // Whitespace only: nothing converted and the input used up.
                    TIntCase{"%x", " \t\r\n", -1, 0}, TIntCase{"%d", "abc", 0, 0},
                    // Invalid specifications end the scan before anything is read.
                    TIntCase{"%0d", "5", 0, 0}, TIntCase{"%Hp", "5", 0, 0}, TIntCase{"%y", "5", 0, 0},
                    TIntCase{"%l1d", "5", 0, 0}, TIntCase{"%", "5", 0, 0}));

TEST(Scanf, WidthLeavesTheRestForTheNextField) {
  uint8_t a = 0, b = 0;
  char c[2] = {};
  EXPECT_EQ(Scanf("ABC", "%2Hx%c", {&a, c}), 2);
  EXPECT_EQ(a, 0xAB);
  EXPECT_EQ(c[0], 'C');
  EXPECT_EQ(Scanf("ABC", "%2Hx%Hx", {&a, &b}), 2);
  EXPECT_EQ(b, 0x0C);
}

TEST(Scanf, SuppressedFieldConsumesInputButNoTarget) {
  uint32_t a = 0, b = 0;
  EXPECT_EQ(Scanf("11 22 33", "%*x %x %x", {&a, &b}), 2);
  EXPECT_EQ(a, 0x22u);
  EXPECT_EQ(b, 0x33u);
}

TEST(Scanf, MissingOrNullTargetEndsTheScanBeforeReading) {
  uint32_t a = 0, b = 7;
  EXPECT_EQ(Scanf("1 2 3", "%d %d %d", {&a, &b}), 2);
  EXPECT_EQ(Scanf("4 5", "%d %d", {&a, nullptr}), 1);
  EXPECT_EQ(a, 4u);
  // Nothing stored, but the input is not used up: 0, not -1.
  EXPECT_EQ(Scanf("9", "%d", nullptr, 0), 0);
}

TEST(Scanf, LiteralsPercentAndWhitespace) {
  uint32_t a = 0, b = 0;
  EXPECT_EQ(Scanf("50% 7", "%d%% %d", {&a, &b}), 2);
  EXPECT_EQ(b, 7u);
  // %% needs a literal percent sign.
  EXPECT_EQ(Scanf("50 7", "%d%% %d", {&a, &b}), 1);
  // A blank in the format matches no blank at all, and many.
  EXPECT_EQ(Scanf("1,2", "%d , %d", {&a, &b}), 2);
  EXPECT_EQ(Scanf("1 \t ,\n 2", "%d , %d", {&a, &b}), 2);
  EXPECT_EQ(Scanf("x", "y", nullptr, 0), 0);
  EXPECT_EQ(Scanf("", "", nullptr, 0), -1);
}

TEST(Scanf, CountConversionStoresConsumedCharactersAndIsNotCounted) {
  uint32_t a = 0, n32 = 0;
  uint8_t n8 = 0;
  uint64_t n64 = 0;
  EXPECT_EQ(Scanf("  12 rest", "%d%n%Hn %Ln", {&a, &n32, &n8, &n64}), 1);
  EXPECT_EQ(n32, 4u);
  EXPECT_EQ(n8, 4u);  // %n itself skips no whitespace
  EXPECT_EQ(n64, 5u);
}

TEST(Scanf, CharactersStringsAndSets) {
  char c[4] = {'#', '#', '#', '#'};
  EXPECT_EQ(Scanf(" xyz", "%3c", {c}), 1);
  EXPECT_EQ(std::string(c, 4), " xy#");  // no skipping, no terminator

  char s[16];
  std::string dynamic;
  TScanfShortString shortString{};
  EXPECT_EQ(Scanf("  alpha beta gamma", "%s %ls %hs", {s, &dynamic, &shortString}), 3);
  EXPECT_STREQ(s, "alpha");
  EXPECT_EQ(dynamic, "beta");
  EXPECT_EQ(std::string(shortString.Data, shortString.Length), "gamma");
  EXPECT_EQ(Scanf("abcdef", "%3s", {s}), 1);
  EXPECT_STREQ(s, "abc");

  EXPECT_EQ(Scanf("abc123", "%[a-z]%ls", {s, &dynamic}), 2);
  EXPECT_STREQ(s, "abc");
  EXPECT_EQ(dynamic, "123");
  EXPECT_EQ(Scanf("]-x", "%[]-]", {s}), 1);
  EXPECT_STREQ(s, "]-");
  EXPECT_EQ(Scanf("a-b", "%[a-]", {s}), 1);
  EXPECT_STREQ(s, "a-");
  EXPECT_EQ(Scanf("hello, world", "%l[^,]", {&dynamic}), 1);
  EXPECT_EQ(dynamic, "hello");
  // A set that matches nothing still stores an empty text and counts.
  std::strcpy(s, "old");
  uint32_t after = 0;
  EXPECT_EQ(Scanf("123", "%[a-z]%d", {s, &after}), 2);
  EXPECT_STREQ(s, "");
  EXPECT_EQ(after, 123u);
  // No closing bracket, or a forbidden size: invalid.
  EXPECT_EQ(Scanf("abc", "%[abc", {s}), 0);
  EXPECT_EQ(Scanf("abc", "%Hs", {s}), 0);
  EXPECT_EQ(Scanf("abc", "%L[a-c]", {s}), 0);
  EXPECT_EQ(Scanf("abc", "%hc", {s}), 0);
}

TEST(Scanf, FloatsBySize) {
  float f = 0;
  double d = 0;
  long double ld = 0;
  EXPECT_EQ(Scanf("-1.5e2 2.25 1e-3", "%f %lg %Le", {&f, &d, &ld}), 3);
  EXPECT_FLOAT_EQ(f, -150.0f);
  EXPECT_DOUBLE_EQ(d, 2.25);
  EXPECT_NEAR(static_cast<double>(ld), 0.001, 1e-15);
  EXPECT_EQ(Scanf("INF -NAN", "%Hf %hf", {&d, &f}), 2);
  EXPECT_TRUE(std::isinf(d));
  EXPECT_TRUE(std::isnan(f));
  // Lower-case words, a lone point and a comma are not numbers.
  EXPECT_EQ(Scanf("inf", "%f", {&f}), 0);
  EXPECT_EQ(Scanf(".", "%f", {&f}), 0);
  EXPECT_EQ(Scanf(".5", "%f", {&f}), 1);
  EXPECT_FLOAT_EQ(f, 0.5f);
  char rest[8];
  EXPECT_EQ(Scanf("1,5", "%f%s", {&f, rest}), 2);
  EXPECT_FLOAT_EQ(f, 1.0f);
  EXPECT_STREQ(rest, ",5");
  // An exponent without digits is not part of the number.
  EXPECT_EQ(Scanf("2e+x", "%lf%s", {&d, rest}), 2);
  EXPECT_DOUBLE_EQ(d, 2.0);
  EXPECT_STREQ(rest, "e+x");
  EXPECT_EQ(Scanf("1e99999 1e-99999", "%lf %lf", {&d, &ld}), 2);
  EXPECT_TRUE(std::isinf(d));
  EXPECT_EQ(Scanf("12345", "%3f", {&f}), 1);
  EXPECT_FLOAT_EQ(f, 123.0f);
}

TEST(Scanf, MConversionEndsTheScan) {
  uint32_t a = 0;
  EXPECT_EQ(Scanf("1 x 2", "%d %m %d", {&a, &a}), 1);
  EXPECT_EQ(Scanf("   ", "%m", nullptr, 0), -1);
}

}  // namespace
