/*
 * Formats into a stack buffer and runs a second pass, straight into the string, only when the text
 * is longer.
 */
#include "core/Format.h"

#include <cstdarg>
#include <cstdio>

std::string Format(const char* format, ...) {
  char small[512];
  va_list args;
  va_start(args, format);
  va_list copy;
  // The first vsnprintf uses up args; the second pass needs its own.
  va_copy(copy, args);
  int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  std::string result;
  if (n < 0) {
    va_end(copy);
    return result;
  }
  // n leaves out the terminating null: 511 characters fit, 512 do not.
  if (static_cast<size_t>(n) < sizeof small) {
    result.assign(small, static_cast<size_t>(n));
  } else {
    // One byte more for the null, cut off afterwards.
    result.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(result.data(), result.size(), format, copy);
    result.resize(static_cast<size_t>(n));
  }
  va_end(copy);
  return result;
}
