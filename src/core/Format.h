#pragma once
// printf-style formatting into a std::string (the program's texts are printf formats).

#include <string>

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
