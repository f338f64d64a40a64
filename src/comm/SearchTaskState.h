#pragma once
// The result and status of one search task.
// Threads: written by the task's probe thread and by whoever stops it; the flags are read
// without a lock by the watching thread and the page's timer (atomics, so a reader that
// sees Done also sees the Text and Found of that Finish); Text is guarded by its lock.

#include <atomic>
#include <string>

#include "comm/ThreadString.h"

class TSearchTaskState {
 public:
  // A new run: Found, Done, StopRequested := false; Running := true.
  void Reset();
  // The result: Text, Found; Done := true; Running := false; StopRequested := true. The
  // first Finish of a run holds (the probe's or the stop's, whichever comes first); a later
  // one changes nothing and returns false.
  bool Finish(const std::string& text, bool found);
  // Raises EAbort "поиск остановлен" once a stop was requested.
  void CheckStop() const;
  std::string GetText() { return Text.GetText(); }
  void SetText(const std::string& text) { Text.SetText(text); }

  bool GetDone() const { return Done.load(std::memory_order_acquire); }
  bool GetFound() const { return Found.load(std::memory_order_acquire); }
  bool GetStopRequested() const { return StopRequested.load(std::memory_order_acquire); }
  bool GetRunning() const { return Running.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> Done{false};
  std::atomic<bool> Found{false};
  TThreadString Text;
  std::atomic<bool> StopRequested{false};
  std::atomic<bool> Running{false};
  std::atomic<bool> Claimed{false};  // a Finish of this run has begun
};

constexpr const char* kSearchStoppedText = "поиск остановлен";
