#pragma once
// Windows-1251, the single-byte code page of the log, the settings and the catalogue files.
// The program holds UTF-8; files hold CP1251 bytes.

#include <string>
#include <string_view>

// CP1251 bytes to UTF-8; the byte 0x98, which has no character, becomes U+0098.
std::string Cp1251ToUtf8(const std::string& bytes);

// Whether the text is well-formed UTF-8 throughout (what Utf8ToCp1251 takes without a '?'
// for a broken sequence).
bool IsUtf8(const std::string& text);

// UTF-8 to CP1251 bytes; a character that CP1251 lacks becomes '?', and so does each byte of
// a sequence that is no well-formed UTF-8 (overlong, cut, a surrogate, past U+10FFFF).
std::string Utf8ToCp1251(const std::string& text);

// The same into out, which has room for text.size() bytes (CP1251 is never longer than
// the UTF-8 it comes from); returns the end of what was written.
char* Utf8ToCp1251(std::string_view text, char* out);

// The text with each byte of a broken sequence as '?', as Utf8ToCp1251 takes it.
std::string ValidUtf8(const std::string& text);

// Whether the well-formed UTF-8 text comes back whole from CP1251: every character has
// its byte.
bool FitsCp1251(const std::string& text);
