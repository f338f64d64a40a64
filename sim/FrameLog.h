#pragma once
// --frame-log: one line per frame a device received, shared by all port threads.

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

 private:
  std::mutex lock;
  FILE* file = nullptr;
};

}  // namespace sim
