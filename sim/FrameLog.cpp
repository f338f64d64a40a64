/*
 * Writes one text line per event to a file that several threads share, with a mutex held over each
 * write and flush so that lines do not mix.
 */
#include "FrameLog.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "SimOutput.h"

namespace sim {

FrameLog::FrameLog(const std::string& path) {
  if (path.empty()) return;
  file = std::fopen(path.c_str(), "w");
  if (!file) throw std::runtime_error("--frame-log " + path + ": " + std::strerror(errno));
}

FrameLog::~FrameLog() {
  if (file) std::fclose(file);
}

void FrameLog::Frame(int port, int index, int frameNumber, int code, const char* status, const std::string& frame) {
  // The constructor alone sets file, so it can be tested before the lock is taken.
  if (!file) return;
  std::lock_guard<std::mutex> guard(lock);
  // A negative code means there is no command to show and prints as "--".
  if (code >= 0)
    std::fprintf(file, "COM%d %d fn=%d cmd=%02X %s %s\n", port, index, frameNumber, code, status, Hex(frame).c_str());
  else
    std::fprintf(file, "COM%d %d fn=%d cmd=-- %s %s\n", port, index, frameNumber, status, Hex(frame).c_str());
  std::fflush(file);
}

void FrameLog::MenuKey(int port, char key) {
  if (!file) return;
  std::lock_guard<std::mutex> guard(lock);
  std::fprintf(file, "COM%d menu %c\n", port, key);
  std::fflush(file);
}

}  // namespace sim
