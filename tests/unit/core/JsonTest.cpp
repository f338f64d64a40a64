// The JSON writer: escaping, UTF-8 (Cyrillic kept, broken bytes replaced), numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/Json.h"

// Each row is compared byte for byte, surrounding quotes included. The input with a zero byte is
// built with an explicit length of 5 (n, u, l, zero, x), since a plain literal would end at the
// zero and test just "nul".
TEST(Json, StringsTable) {
  const struct {
    std::string In, Want;
  } cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"Запись выполнена успешно", "\"Запись выполнена успешно\""},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"line\r\nnext\ttab", R"("line\r\nnext\ttab")"},
      {std::string("nul\0x", 5), R"("nul\u0000x")"},
      {"\x01\x1f\x7f\b\f", R"("\u0001\u001f\u007f\b\f")"},
      {"C:\\images\\NBoot.bin", R"("C:\\images\\NBoot.bin")"},
      {"/", R"("/")"},
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},  // four-byte UTF-8 stays as it is
      // CP1251 bytes or a cut sequence are no UTF-8: each bad byte becomes U+FFFD.
      {"\xcf\xee\xf0\xf2", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"ok\xD0", "\"ok\xEF\xBF\xBD\""},
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},          // overlong '/'
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // a surrogate
  };
  // The input is printed on a mismatch because the rows have no names of their own.
  for (const auto& c : cases) EXPECT_EQ(JsonString(c.In), c.Want) << c.In;
}

// The texts pin how many digits are written. 0.1 must stay "0.1", which a fixed 17 digits would
// turn into 0.10000000000000001, while 1/3 needs all sixteen threes. NaN and infinity have no form
// in JSON, so they become null and the output still parses.
TEST(Json, NumbersTable) {
  const struct {
    double In;
    const char* Want;
  } cases[] = {
      {0, "0"},
      {-1, "-1"},
      {24576, "24576"},
      {9.8, "9.8"},
      {0.1, "0.1"},
      {1.0 / 3, "0.3333333333333333"},
      {1e21, "1e+21"},
      {-2.5e-7, "-2.5e-07"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonNumber(c.In), c.Want) << c.In;
}

TEST(Json, ObjectsKeepTheOrderOfTheirMembers) {
  // The array is finished JSON text before it goes in through AddRaw. Added with AddString it
  // would be escaped and end up as one quoted string.
  const std::string files = JsonArray({TJsonObject().AddString("name", "QvPwr.bin").AddInt("bytes", 257).Text()});
  EXPECT_EQ(TJsonObject()
                .AddString("event", "result")
                .AddBool("success", false)
                .AddNumber("seconds", 2.5)
                .AddNull("eta_s")
                .AddInt("position", -3)
                .AddRaw("files", files)
                .Text(),
            R"({"event":"result","success":false,"seconds":2.5,"eta_s":null,"position":-3,)"
            R"("files":[{"name":"QvPwr.bin","bytes":257}]})");
  // With no members the brackets must still be written, with no stray comma or blank between them.
  EXPECT_EQ(TJsonObject().Text(), "{}");
  EXPECT_EQ(JsonArray({}), "[]");
  // Keys go through the same escaping as values, so a quote inside a key cannot end it early.
  EXPECT_EQ(TJsonObject().AddString("ключ \"1\"", "значение").Text(), "{\"ключ \\\"1\\\"\":\"значение\"}");
}
