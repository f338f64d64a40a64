#pragma once
// What the simulator says: READY and the reports on stdout (read by tests and scripts),
// diagnostics on stderr. Every call may come from any port thread.

#include <string>

namespace sim {

// One line on stdout, flushed at once.
void Report(const std::string& line);

// One diagnostic line "vorlink-sim: ..." on stderr.
void Note(const std::string& text);

// Diagnostics shown only with --verbose.
void SetVerbose(bool on);
void Trace(const std::string& text);

// "02 00 7A" for the given bytes.
std::string Hex(const std::string& bytes);

// ASCII only: the terminal's firmware knows no locale.
inline char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// 0..15, or -1 for a character that is no hex digit.
inline int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = Upper(c);
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace sim
