/*
 * Serialises whole lines on stdout and stderr behind one mutex, so port threads can't mix their
 * text. The verbose flag is atomic and read outside that lock; Trace drops its text unless it is
 * set, else hands it to Note.
 */
#include "SimOutput.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace sim {

namespace {
std::mutex outputLock;
std::atomic<bool> verbose{false};
}  // namespace

void Report(const std::string& line) {
  std::lock_guard<std::mutex> guard(outputLock);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void Note(const std::string& text) {
  std::lock_guard<std::mutex> guard(outputLock);
  std::fprintf(stderr, "vorlink-sim: %s\n", text.c_str());
  std::fflush(stderr);
}

void SetVerbose(bool on) { verbose.store(on, std::memory_order_relaxed); }

void Trace(const std::string& text) {
  if (verbose.load(std::memory_order_relaxed)) Note(text);
}

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size() * 3);
  // Unsigned, so a byte such as 0xFA gives the indices 15 and 10, not a negative one.
  for (unsigned char c : bytes) {
    if (!text.empty()) text += ' ';
    text += digits[c >> 4];
    text += digits[c & 15];
  }
  return text;
}

}  // namespace sim
