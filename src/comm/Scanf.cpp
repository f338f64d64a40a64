/*
 * Reads values out of a string under a scanf-like format and writes them through an array of
 * untyped pointers. The main loop matches blanks and literal text itself; for each percent sign
 * ParseConversion fills a TConversion, and a Convert function consumes input and stores the
 * result. Scanning stops at the first mismatch, bad conversion or unusable target, and targets
 * already written keep their values. Nothing checks a target's type, so each pointer must fit the
 * size and letter of its conversion.
 */
#include "comm/Scanf.h"

#include <bitset>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// The same size means different things by conversion: for integers H, h and L store 1, 2 and 8
// bytes and the rest 4, while for text h and l choose the kind of string.
enum class TSize { None, H, h, l, L };

struct TConversion {
  bool Suppress = false;
  int Width = 0;  // 0: unlimited
  TSize Size = TSize::None;
  char Type = 0;  // lower case, or '['
  std::bitset<256> Set;
};

using TInput = const unsigned char*;

// Control characters count as blanks too. Zero does not, so loops that skip blanks stop at the end
// of the input.
bool IsSpace(unsigned char c) { return c >= 1 && c <= 32; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Expects f just after the opening bracket and leaves it after the closing one.
bool ParseSet(const char*& f, std::bitset<256>& set) {
  bool negate = false;
  if (*f == '^') {
    negate = true;
    ++f;
  }
  // In first place, also after '^', a bracket or dash is an ordinary member: "[]a]" matches ']'
  // and 'a'.
  if (*f == ']' || *f == '-') set.set(static_cast<unsigned char>(*f++));
  while (*f != ']') {
    if (*f == 0) return false;  // no closing bracket
    unsigned char first = static_cast<unsigned char>(f[0]);
    // A dash right before the closing bracket is no range: "[a-]" matches 'a' and '-'.
    if (f[1] == '-' && f[2] != ']' && f[2] != 0) {
      unsigned char last = static_cast<unsigned char>(f[2]);
      if (first > last) std::swap(first, last);
      // The counter is wider than a char, since one of that size would wrap at 255 and never end
      // the loop.
      for (unsigned c = first; c <= last; ++c) set.set(c);
      f += 3;
    } else {
      set.set(first);
      ++f;
    }
  }
  ++f;
  if (negate) set.flip();
  // Negation has just turned the terminator on; clearing it keeps the end of the input out of
  // every set.
  set.reset(0);
  return true;
}

// After the '%'; false for an invalid conversion.
bool ParseConversion(const char*& f, TConversion& conv) {
  if (*f == '*') {
    conv.Suppress = true;
    ++f;
  }
  if (*f >= '0' && *f <= '9') {
    long width = 0;
    while (*f >= '0' && *f <= '9') {
      width = width * 10 + (*f++ - '0');
      if (width > INT_MAX) width = INT_MAX;
    }
    if (width == 0) return false;
    conv.Width = static_cast<int>(width);
  }
  switch (*f) {
    case 'H': conv.Size = TSize::H; ++f; break;
    case 'h': conv.Size = TSize::h; ++f; break;
    case 'L': conv.Size = TSize::L; ++f; break;
    case 'l':
      ++f;
      // After 'l' a bit count may follow: l8, l16, l32 and l64 stand for H, h, l and L, and ll is
      // the same as L.
      if (*f == '8') { conv.Size = TSize::H; ++f; }
      else if (*f == 'l') { conv.Size = TSize::L; ++f; }
      else if (f[0] == '1' && f[1] == '6') { conv.Size = TSize::h; f += 2; }
      else if (f[0] == '3' && f[1] == '2') { conv.Size = TSize::l; f += 2; }
      else if (f[0] == '6' && f[1] == '4') { conv.Size = TSize::L; f += 2; }
      else conv.Size = TSize::l;
      break;
    default: break;
  }
  if (*f == '[') {
    ++f;
    conv.Type = '[';
    if (!ParseSet(f, conv.Set)) return false;
  } else {
    conv.Type = Lower(*f);
    // Zero needs its own test because strchr also finds the terminator of its list.
    if (conv.Type == 0 || !std::strchr("duioxpefgcsnm", conv.Type)) return false;
    ++f;
  }
  switch (conv.Type) {
    case 'p': case 'c': case 'm':
      return conv.Size == TSize::None;
    case 's': case '[':
      return conv.Size != TSize::H && conv.Size != TSize::L;
    default:
      return true;
  }
}

bool SkipsWhitespace(char type) { return type != 'c' && type != '[' && type != 'n'; }

int DigitValue(unsigned char c, int base) {
  int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 99;
  return d < base ? d : -1;
}

// Copying bytes puts no alignment demand on the target.
template <typename T>
void Put(void* target, T value) {
  std::memcpy(target, &value, sizeof value);
}

void StoreUnsigned(void* target, TSize size, uint64_t value) {
  switch (size) {
    case TSize::H: Put(target, static_cast<uint8_t>(value)); break;
    case TSize::h: Put(target, static_cast<uint16_t>(value)); break;
    case TSize::L: Put(target, value); break;
    default: Put(target, static_cast<uint32_t>(value)); break;
  }
}

// An optional sign, counted against the width; true for '-'.
bool TakeSign(TInput& p, int& left) {
  if (left <= 0 || (*p != '+' && *p != '-')) return false;
  --left;
  return *p++ == '-';
}

// Works on the copy p and moves the caller's position only on success, so a failed conversion
// consumes nothing.
bool ConvertInteger(const TConversion& conv, TInput& in, void* target) {
  TInput p = in;
  int left = conv.Width ? conv.Width : INT_MAX;
  bool negative = TakeSign(p, left);
  int base = conv.Type == 'o' ? 8 : (conv.Type == 'x' || conv.Type == 'p') ? 16 : 10;
  if (conv.Type == 'i') {
    if (left > 0 && *p == '$') {
      base = 16;
      ++p;
      --left;
    } else if (left >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
      base = 16;
      p += 2;
      left -= 2;
    } else if (left > 0 && *p == '0') {
      base = 8;
    }
  }
  uint64_t value = 0;
  int digits = 0;
  for (int d; left > 0 && (d = DigitValue(*p, base)) >= 0; ++p, --left, ++digits)
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  if (digits == 0) return false;
  // Negation wraps in 64 bits and storing keeps the low bytes: "-5" in four bytes is 0xFFFFFFFB,
  // which reads back as -5 from a signed target.
  if (negative) value = 0 - value;
  in = p;
  if (target) StoreUnsigned(target, conv.Type == 'p' ? TSize::None : conv.Size, value);
  return true;
}

bool ConvertFloat(const TConversion& conv, TInput& in, void* target) {
  TInput p = in;
  int left = conv.Width ? conv.Width : INT_MAX;
  bool negative = TakeSign(p, left);
  long double value = 0;
  // Compared char by char: the input may end within the three.
  auto word = [p](const char* w) { return p[0] == w[0] && p[1] == w[1] && p[2] == w[2]; };
  if (left >= 3 && (word("INF") || word("NAN"))) {
    value = *p == 'I' ? HUGE_VALL : NAN;
    p += 3;
  } else {
    std::string text;
    int intDigits = 0, fracDigits = 0;
    for (; left > 0 && *p >= '0' && *p <= '9'; ++p, --left, ++intDigits) text += static_cast<char>(*p);
    if (left > 0 && *p == '.') {
      text += '.';
      ++p;
      --left;
      for (; left > 0 && *p >= '0' && *p <= '9'; ++p, --left, ++fracDigits) text += static_cast<char>(*p);
    }
    // A lone point or sign is no number, but "5." and ".5" are.
    if (intDigits + fracDigits == 0) return false;
    // The exponent is taken only when it has digits; "1e" leaves the 'e'.
    long exponent = 0;
    if (left > 1 && (*p == 'e' || *p == 'E')) {
      TInput q = p + 1;
      int l = left - 1;
      std::string e = "e";
      if (l > 0 && (*q == '+' || *q == '-')) {
        e += static_cast<char>(*q++);
        --l;
      }
      int expDigits = 0;
      for (; l > 0 && *q >= '0' && *q <= '9'; ++q, --l, ++expDigits) {
        e += static_cast<char>(*q);
        // The cap keeps this copy from overflowing; it is used only for the range decision below,
        // while the text keeps all the digits.
        if (exponent < 100000) exponent = exponent * 10 + (*q - '0');
      }
      if (expDigits > 0) {
        if (e[1] == '-') exponent = -exponent;
        text += e;
        p = q;
        left = l;
      }
    }
    // from_chars ignores the locale, so the decimal separator is a point whatever the program has
    // set.
    auto result = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
      // Overflow gives infinity, underflow zero.
      size_t firstDigit = text.find_first_not_of("0.");
      size_t point = text.find('.');
      long magnitude = static_cast<long>(point == std::string::npos ? text.find('e') : point);
      if (magnitude == static_cast<long>(std::string::npos)) magnitude = static_cast<long>(text.size());
      magnitude -= static_cast<long>(firstDigit == std::string::npos ? 0 : firstDigit);
      value = magnitude + exponent > 0 ? HUGE_VALL : 0.0L;
    }
  }
  if (negative) value = -value;
  in = p;
  if (!target) return true;
  switch (conv.Size) {
    case TSize::H: case TSize::l: Put(target, static_cast<double>(value)); break;
    case TSize::L: Put(target, value); break;
    default: Put(target, static_cast<float>(value)); break;
  }
  return true;
}

// With l the target must be a live std::string, with h a TScanfShortString, where longer text is
// cut to fit. Otherwise it is a char buffer that needs room for the text and a terminator: "%9s"
// takes up to ten bytes.
void StoreText(void* target, TSize size, const char* text, size_t length) {
  if (size == TSize::l) {
    static_cast<std::string*>(target)->assign(text, length);
  } else if (size == TSize::h) {
    auto* s = static_cast<TScanfShortString*>(target);
    s->Length = static_cast<uint8_t>(length > sizeof s->Data ? sizeof s->Data : length);
    std::memcpy(s->Data, text, s->Length);
  } else {
    std::memcpy(target, text, length);
    static_cast<char*>(target)[length] = 0;
  }
}

// Succeeds even when nothing matches: "%[0-9]" on "abc" stores an empty string and counts as
// stored.
bool ConvertText(const TConversion& conv, TInput& in, void* target) {
  TInput p = in;
  int left = conv.Width ? conv.Width : INT_MAX;
  if (conv.Type == 'c') {
    // Without a width %c takes one character. With one it takes up to that many, blanks included,
    // and adds no terminator.
    if (!conv.Width) left = 1;
    for (; left > 0 && *p; ++p, --left) {}
    if (target) std::memcpy(target, in, static_cast<size_t>(p - in));
  } else {
    for (; left > 0 && *p && (conv.Type == 's' ? *p > 32 : conv.Set.test(*p)); ++p, --left) {}
    if (target) StoreText(target, conv.Size, reinterpret_cast<const char*>(in), static_cast<size_t>(p - in));
  }
  in = p;
  return true;
}

}  // namespace

int32_t Scanf(const char* input, const char* format, void* const* targets, size_t targetCount) {
  const TInput start = reinterpret_cast<TInput>(input);
  TInput in = start;
  const char* f = format;
  size_t next = 0;
  int32_t stored = 0;
  while (*f) {
    unsigned char fc = static_cast<unsigned char>(*f);
    // Literal text: a run of blanks matches any run of blanks, also none.
    if (IsSpace(fc)) {
      while (IsSpace(static_cast<unsigned char>(*f))) ++f;
      while (IsSpace(*in)) ++in;
      continue;
    }
    if (fc != '%' || f[1] == '%') {
      if (*in != fc) break;
      ++in;
      f += fc == '%' ? 2 : 1;
      continue;
    }

    ++f;
    TConversion conv;
    if (!ParseConversion(f, conv)) break;
    // %m is recognised but never converted, so it takes no target.
    bool stores = !conv.Suppress && conv.Type != 'm';
    void* target = nullptr;
    if (stores) {
      // Checked before any input is consumed, so a short or null target list ends the scan instead
      // of being written through.
      if (next >= targetCount || !targets[next]) break;
      target = targets[next];
    }
    if (SkipsWhitespace(conv.Type))
      while (IsSpace(*in)) ++in;
    if (*in == 0) break;

    bool ok;
    switch (conv.Type) {
      case 'e': case 'f': case 'g': ok = ConvertFloat(conv, in, target); break;
      case 'c': case 's': case '[': ok = ConvertText(conv, in, target); break;
      case 'n':
        // Stores the number of input characters consumed so far; it uses up a target but is left
        // out of the returned count.
        if (target) StoreUnsigned(target, conv.Size, static_cast<uint64_t>(in - start));
        ok = true;
        break;
      case 'm': ok = false; break;
      default: ok = ConvertInteger(conv, in, target); break;
    }
    if (!ok) break;
    if (stores) {
      ++next;
      if (conv.Type != 'n') ++stored;
    }
  }
  // An empty input for "%d" gives -1, while "abc" gives 0 because input is left.
  return stored == 0 && *in == 0 ? -1 : stored;
}
