#pragma once
// --frame-log: one line per frame a device received, and one per menu selection an EBoot
// console took, shared by all port threads.

#include <cstdio>
#include <mutex>
#include <string>

namespace sim {

class FrameLog {
 public:
  // Empty path: no log. Throws std::runtime_error when the file cannot be created.
  explicit FrameLog(const std::string& path);
  ~FrameLog();
  FrameLog(const FrameLog&) = delete;
  FrameLog& operator=(const FrameLog&) = delete;

  // "COM<n> <k> fn=<fn> cmd=<code> <status> <frame hex>"
  void Frame(int port, int index, int frameNumber, int code, const char* status, const std::string& frame);
  // "COM<n> menu <key>": what the console was told to do (format, download...).
  void MenuKey(int port, char key);

 private:
  std::mutex lock;
  FILE* file = nullptr;
};

}  // namespace sim
