/*
 * Builds JSON text by appending, with no tree in between. Strings are escaped byte by byte, except
 * that multi-byte UTF-8 sequences are checked and copied whole. The object's typed Add methods
 * render their value and end in AddRaw, which alone places the commas and escapes the keys; the
 * braces are added only when the text is asked for.
 */
#include "core/Json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

// The length of the UTF-8 sequence at text[i], or 0 when it is broken (overlong forms,
// surrogates and code points past U+10FFFF included).
size_t Utf8Length(const std::string& text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  const uint8_t lead = byte(i);
  size_t length;
  uint32_t code;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  // Must come before the loop, which would otherwise read past the end when the text stops in the
  // middle of a sequence.
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(i + k) & 0x3F);
  }
  // The lead byte alone does not rule these out: E0 80 80 has the right shape but gives code 0,
  // below 0x800.
  if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)))
    return 0;
  return length;
}

}  // namespace

std::string JsonString(const std::string& utf8) {
  std::string out = "\"";
  for (size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<uint8_t>(utf8[i]);
    if (c >= 0x80) {
      const size_t length = Utf8Length(utf8, i);
      if (length == 0) {
        // Only the one bad byte is replaced, so the scan resumes at the next one and a valid
        // character after it survives.
        out += "\xEF\xBF\xBD";
        ++i;
      } else {
        out.append(utf8, i, length);
        i += length;
      }
      continue;
    }
    ++i;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", c);
          out += escape;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string JsonNumber(double value) {
  if (!std::isfinite(value)) return "null";
  // to_chars: the shortest form that reads back, and never the locale's decimal comma.
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

std::string JsonArray(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ",";
    out += items[i];
  }
  return out + "]";
}

TJsonObject& TJsonObject::AddRaw(const std::string& key, const std::string& value) {
  // The comma depends only on earlier members; a repeated key is written a second time, not
  // replaced.
  if (!Members.empty()) Members += ",";
  Members += JsonString(key) + ":" + value;
  return *this;
}

TJsonObject& TJsonObject::AddString(const std::string& key, const std::string& value) {
  return AddRaw(key, JsonString(value));
}

TJsonObject& TJsonObject::AddInt(const std::string& key, int64_t value) { return AddRaw(key, std::to_string(value)); }

TJsonObject& TJsonObject::AddNumber(const std::string& key, double value) { return AddRaw(key, JsonNumber(value)); }

TJsonObject& TJsonObject::AddBool(const std::string& key, bool value) { return AddRaw(key, value ? "true" : "false"); }

TJsonObject& TJsonObject::AddNull(const std::string& key) { return AddRaw(key, "null"); }
