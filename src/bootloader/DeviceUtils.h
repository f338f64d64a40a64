#pragma once
// Small helpers of the device drivers: parameter ranges, little-endian numbers, hex dumps.

#include <cstdint>
#include <string>

// Raises a plain Exception "Значение \"name\" должно быть в диапазоне от min до max"
// when value lies outside min..max.
void CheckRange(const char* name, int64_t value, int64_t minimum, int64_t maximum);

// The low count bytes (1..8) of value, least significant first; empty for another count.
std::string IntToBytes(int count, int64_t value);

// count bytes (1..8) from position (counted from 1), little-endian, unsigned; 0 for another
// count. Bytes past the end count as zero.
uint64_t BytesToInt(const std::string& bytes, int position, int count);

// Each byte as two upper-case hex digits and a blank: "02 7A ".
std::string BytesToHex(const std::string& bytes);
