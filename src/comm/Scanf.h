#pragma once
// A small formatted-input parser in the manner of sscanf: walks a zero-terminated input
// and a format side by side, matches literals, converts fields and stores them through a
// list of untyped target pointers. The boot menu reads the terminal's MAC address with it
// ("%Hx.%Hx.%Hx.%Hx.%Hx.%Hx", one byte per field).
//
// Conversions: %[*][width][size]type, type in d u i o x p e f g c s [set] n m (upper or
// lower case alike). Sizes: none, H or l8 (8 bits / double), h or l16 (16 bits / float),
// l or l32 (32 bits / double), L, ll or l64 (64 bits / long double).
// Targets by kind: integers and %n -> an unsigned integer of the size; e f g -> float,
// double or long double; c -> char buffer, no terminator; s and [ -> with l a
// std::string, with h a TScanfShortString, otherwise a char buffer plus a zero.
// As with sscanf, the caller makes the buffers large enough (give a width).
//
// Result: how many conversions stored a value (%n not counted); -1 instead of 0 when the
// input was used up where the scan stopped. Targets not reached are left untouched.
// Stateless; any thread.

#include <cstddef>
#include <cstdint>
#include <initializer_list>

// Length-prefixed short string: Length characters in Data, no terminator; longer fields
// keep their first 255 characters.
struct TScanfShortString {
  uint8_t Length;
  char Data[255];
};

int32_t Scanf(const char* input, const char* format, void* const* targets, size_t targetCount);

inline int32_t Scanf(const char* input, const char* format, std::initializer_list<void*> targets) {
  return Scanf(input, format, targets.begin(), targets.size());
}
