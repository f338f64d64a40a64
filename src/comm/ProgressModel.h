#pragma once
// A run's progress as people read it: blocks and bytes done, the rate over the last few
// seconds, the time left and the time so far, from readings of a TTaskState. No display:
// the CLI's lines and the pages' rate label read the same numbers (ProgressText.h).
//
// Threads: the one thread that polls the task state drives it (Update, Snapshot); it is
// not shared.

#include <cstdint>
#include <deque>
#include <functional>

class TTaskState;

struct TProgressSnapshot {
  int32_t Blocks = 0;       // steps done (Position)
  int32_t TotalBlocks = 0;  // Maximum; 0 or less: unknown
  // The share of TotalBytes the steps done stand for; 0 without a byte total.
  int64_t Bytes = 0;
  int64_t TotalBytes = 0;  // 0: the run moves no bytes the model knows of (a format)
  int32_t Percent = 0;     // 0..100
  int32_t Errors = 0;
  // Bytes per second over the window, or over the whole run once it has finished;
  // negative while not yet known (too little of the run seen, or no byte total).
  double BytesPerSecond = -1;
  // Negative while unknown: at the start, while nothing moves, without a maximum.
  int64_t TimeLeftMs = -1;
  int64_t ElapsedMs = 0;  // since the model was made; frozen once finished
  bool Finished = false;
  bool Success = false;
};

class TProgressModel {
 public:
  // Monotonic milliseconds.
  using TClock = std::function<int64_t()>;
  static constexpr int64_t kWindowMs = 5000;
  // Less of the run than this gives no rate: two readings a few ms apart say nothing.
  static constexpr int64_t kMinSpanMs = 1000;

  // totalBytes: what the whole run moves (the image sizes), 0 when none. Made when the run
  // starts: that starts the clock.
  explicit TProgressModel(int64_t totalBytes = 0, TClock clock = SteadyMs, int64_t windowMs = kWindowMs);

  void Update(const TTaskState& state);
  void Update(int32_t position, int32_t maximum, int32_t errors, bool finished, bool success);
  TProgressSnapshot Snapshot() const;

  static int64_t SteadyMs();

 private:
  struct TReading {
    int64_t Ms;
    int32_t Position;
  };
  int64_t Now() const { return Clock(); }
  double StepsPerSecond() const;

  int64_t TotalBytes;
  TClock Clock;
  int64_t WindowMs;
  int64_t StartMs = 0;
  bool Finished = false;
  bool Success = false;
  int64_t FinishedMs = 0;
  int32_t Position = 0;
  int32_t Maximum = 0;
  int32_t Errors = 0;
  std::deque<TReading> Window;
};
