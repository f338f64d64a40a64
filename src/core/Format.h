#pragma once
// printf-style formatting into a std::string (the program's texts are printf formats).

#include <string>

// gnu_printf: the C99 formats (%zu, %lld) that Format's vsnprintf takes; plain "printf"
// means the Microsoft C runtime's formats to mingw-w64.
std::string Format(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));
