#include "core/Cp1251.h"

#include <gtest/gtest.h>

namespace {

// Only well-formed UTF-8 becomes a character: an overlong line feed must not reach a file
// as a line break, nor any other byte sequence as a character it does not spell.
TEST(Cp1251, BrokenUtf8BecomesQuestionMarksOnly) {
  const struct {
    const char* Name;
    std::string Utf8;
    std::string Cp1251;
  } cases[] = {
      {"Cyrillic, euro, no-break space", "Жё€\u00A0", "\xC6\xB8\x88\xA0"},
      {"a character CP1251 lacks", "✓", "?"},
      {"overlong LF, two bytes", "a\xC0\x8A" "b", "a??b"},
      {"overlong LF, three bytes", "\xE0\x80\x8A", "???"},
      {"overlong LF, four bytes", "\xF0\x80\x80\x8A", "????"},
      {"overlong Cyrillic", "\xE0\x90\x96", "???"},
      {"surrogate", "\xED\xA0\x80", "???"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "????"},
      {"stray continuation byte", "\x80x", "?x"},
      {"cut at the end", "x\xD0", "x?"},
      {"cut by an ASCII byte", "\xD0\n", "?\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8ToCp1251(c.Utf8), c.Cp1251) << c.Name;
    // The same '?'s as UTF-8: what a settings file written as UTF-8 holds.
    const std::string valid = ValidUtf8(c.Utf8);
    EXPECT_TRUE(IsUtf8(valid)) << c.Name;
    EXPECT_EQ(Utf8ToCp1251(valid), c.Cp1251) << c.Name;
  }
}

TEST(Cp1251, EveryByteSurvivesTheRoundTrip) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(Utf8ToCp1251(Cp1251ToUtf8(all)), all);
  EXPECT_EQ(Cp1251ToUtf8("\x98"), "\xC2\x98");  // the byte without a character
}

}  // namespace
