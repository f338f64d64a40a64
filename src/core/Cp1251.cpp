#include "core/Cp1251.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace {

// Code points of the bytes 0x80..0xFF. The one byte without a character, 0x98, stands for
// U+0098 (as Windows reads it), so that it comes back unchanged when the file is saved.
constexpr std::array<uint16_t, 128> kHighHalf = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F
};

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

char ToCp1251(uint32_t cp) {
  if (cp < 0x80) return static_cast<char>(cp);
  if (cp >= 0x410 && cp <= 0x44F) return static_cast<char>(0xC0 + (cp - 0x410));
  for (size_t i = 0; i < kHighHalf.size(); ++i)
    if (kHighHalf[i] == cp) return static_cast<char>(0x80 + i);
  return '?';
}

// The code point of the well-formed UTF-8 sequence at text[i], and its length in n; false
// for anything else: a stray continuation byte, a cut sequence, an overlong form (C0 8A
// would otherwise be a line feed that forges lines in a settings file), a surrogate, or
// a value past U+10FFFF.
bool DecodeUtf8(std::string_view text, size_t i, uint32_t& cp, size_t& n) {
  const unsigned char b = static_cast<unsigned char>(text[i]);
  uint32_t min;
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2, cp = b & 0x1F, min = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    n = 3, cp = b & 0x0F, min = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4, cp = b & 0x07, min = 0x10000;
  } else {
    return false;
  }
  if (text.size() - i < n) return false;
  for (size_t k = 1; k < n; ++k) {
    const unsigned char c = static_cast<unsigned char>(text[i + k]);
    if ((c & 0xC0) != 0x80) return false;
    cp = cp << 6 | (c & 0x3F);
  }
  return cp >= min && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
}

}  // namespace

std::string Cp1251ToUtf8(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    if (b < 0x80)
      out += static_cast<char>(b);
    else
      AppendUtf8(out, kHighHalf[b - 0x80]);
  }
  return out;
}

char* Utf8ToCp1251(std::string_view text, char* out) {
  const char* const p = text.data();
  const size_t size = text.size();
  size_t i = 0;
  while (i < size) {
    // A run of ASCII, the bulk of every text, is copied as it is, eight bytes tested at once.
    size_t run = i;
    for (uint64_t word; run + 8 <= size; run += 8) {
      std::memcpy(&word, p + run, 8);
      if (word & 0x8080808080808080ull) break;
    }
    while (run < size && static_cast<unsigned char>(p[run]) < 0x80) ++run;
    std::memcpy(out, p + i, run - i);
    out += run - i;
    i = run;
    if (i == size) break;
    // The Russian letters А..я: D0 90..BF and D1 80..8F, in order in both code pages.
    const unsigned char lead = static_cast<unsigned char>(p[i]);
    if ((lead == 0xD0 || lead == 0xD1) && i + 1 < size) {
      const unsigned char next = static_cast<unsigned char>(p[i + 1]);
      const uint32_t cp = (lead & 0x1Fu) << 6 | (next & 0x3Fu);
      if ((next & 0xC0) == 0x80 && cp >= 0x410 && cp <= 0x44F) {
        *out++ = static_cast<char>(0xC0 + (cp - 0x410));
        i += 2;
        continue;
      }
    }
    uint32_t cp = 0;
    size_t n = 0;
    if (DecodeUtf8(text, i, cp, n)) {
      *out++ = ToCp1251(cp);
      i += n;
    } else {
      *out++ = '?';  // one byte of the broken sequence; the next starts afresh
      ++i;
    }
  }
  return out;
}

bool IsUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    uint32_t cp = 0;
    size_t n = 1;
    if (static_cast<unsigned char>(text[i]) >= 0x80 && !DecodeUtf8(text, i, cp, n)) return false;
    i += n;
  }
  return true;
}

std::string Utf8ToCp1251(const std::string& text) {
  std::string out(text.size(), '\0');
  out.resize(static_cast<size_t>(Utf8ToCp1251(text, out.data()) - out.data()));
  return out;
}

std::string ValidUtf8(const std::string& text) {
  if (IsUtf8(text)) return text;
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    uint32_t cp = 0;
    size_t n = 1;
    if (static_cast<unsigned char>(text[i]) < 0x80 || DecodeUtf8(text, i, cp, n)) {
      out.append(text, i, n);
      i += n;
    } else {
      out += '?';  // one byte of the broken sequence; the next starts afresh
      ++i;
    }
  }
  return out;
}

bool FitsCp1251(const std::string& text) { return Cp1251ToUtf8(Utf8ToCp1251(text)) == text; }
