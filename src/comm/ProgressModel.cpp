#include "comm/ProgressModel.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "comm/TaskState.h"

TProgressModel::TProgressModel(int64_t totalBytes, TClock clock, int64_t windowMs)
    : TotalBytes(totalBytes > 0 ? totalBytes : 0), Clock(std::move(clock)), WindowMs(windowMs), StartMs(Now()) {}

int64_t TProgressModel::SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void TProgressModel::Update(const TTaskState& state) {
  // Finished first: its acquire makes the counters of that run visible.
  const bool finished = state.GetFinished();
  Update(state.GetPosition(), state.GetMaximum(), state.GetErrorCount(), finished, state.GetSuccess());
}

void TProgressModel::Update(int32_t position, int32_t maximum, int32_t errors, bool finished, bool success) {
  const int64_t now = Now();
  // A count that starts again (a new Start, the full format's own maximum) is a new
  // measurement: readings of the old count would give a rate below zero.
  if (maximum != Maximum || position < Position) Window.clear();
  Position = position;
  Maximum = maximum;
  Errors = errors;
  if (finished && !Finished) FinishedMs = now;
  Finished = finished;
  Success = success;
  Window.push_back({now, position});
  // The oldest reading kept is the last one at or before the window's start.
  while (Window.size() > 2 && Window[1].Ms <= now - WindowMs) Window.pop_front();
}

double TProgressModel::StepsPerSecond() const {
  if (Window.size() < 2) return -1;
  const int64_t span = Window.back().Ms - Window.front().Ms;
  if (span < kMinSpanMs) return -1;
  return static_cast<double>(Window.back().Position - Window.front().Position) * 1000.0 / static_cast<double>(span);
}

TProgressSnapshot TProgressModel::Snapshot() const {
  TProgressSnapshot s;
  s.Blocks = Position;
  s.TotalBlocks = Maximum;
  s.Errors = Errors;
  s.TotalBytes = TotalBytes;
  s.Finished = Finished;
  s.Success = Success;
  const int64_t done = std::clamp<int64_t>(Position, 0, Maximum > 0 ? Maximum : 0);
  if (Maximum > 0) {
    s.Percent = static_cast<int32_t>(done * 100 / Maximum);
    s.Bytes = TotalBytes * done / Maximum;
  }
  s.ElapsedMs = (Finished ? FinishedMs : Now()) - StartMs;

  if (Finished) {
    s.TimeLeftMs = 0;
    if (TotalBytes > 0 && s.ElapsedMs > 0)
      s.BytesPerSecond = static_cast<double>(s.Bytes) * 1000.0 / static_cast<double>(s.ElapsedMs);
    return s;
  }
  const double steps = StepsPerSecond();
  if (TotalBytes > 0 && Maximum > 0 && steps >= 0)
    s.BytesPerSecond = steps * static_cast<double>(TotalBytes) / Maximum;
  if (Maximum > 0 && Position >= Maximum)
    s.TimeLeftMs = 0;
  else if (Maximum > 0 && steps > 0)
    s.TimeLeftMs = static_cast<int64_t>(std::ceil(static_cast<double>(Maximum - Position) * 1000.0 / steps));
  return s;
}
