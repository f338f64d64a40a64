/*
 * Carries the progress and outcome of one operation between the worker and the threads that watch
 * or stop it. Start opens a run, StartStage resets its counts alone, and Finish or RequestStop
 * closes it. All four hold FinishLock, so none sees another's half-made change.
 */
#include "comm/TaskState.h"

#include "core/Exceptions.h"

void TTaskState::Start(int32_t maximum) {
  std::lock_guard<std::mutex> lock(FinishLock);
  Success.store(false, std::memory_order_relaxed);
  Terminated.store(false, std::memory_order_relaxed);
  Finished.store(false, std::memory_order_release);
  DeviceChanged.store(false, std::memory_order_relaxed);
  BeginCounts(maximum);
}

void TTaskState::StartStage(int32_t maximum) {
  std::lock_guard<std::mutex> lock(FinishLock);
  BeginCounts(maximum);
}

void TTaskState::BeginCounts(int32_t maximum) {
  Position.store(0, std::memory_order_relaxed);
  ErrorCount.store(0, std::memory_order_relaxed);
  Maximum.store(maximum, std::memory_order_relaxed);
  Started.store(true, std::memory_order_release);
}

void TTaskState::CheckTerminated() const {
  if (Terminated.load(std::memory_order_acquire)) throw EAbort();
}

void TTaskState::Finish(const std::string& text, bool success) {
  std::lock_guard<std::mutex> lock(FinishLock);
  Message.SetText(text);
  // Success goes before the flags so that whoever sees Finished sees this outcome.
  Success.store(success, std::memory_order_release);
  Terminated.store(true, std::memory_order_release);
  Finished.store(true, std::memory_order_release);
}

bool TTaskState::RequestStop(const std::string& text) {
  std::lock_guard<std::mutex> lock(FinishLock);
  // A second stop request ends here too, so the text of the first one stays.
  if (Finished.load(std::memory_order_acquire)) return false;
  Message.SetText(text);
  Success.store(false, std::memory_order_release);
  Terminated.store(true, std::memory_order_release);
  Finished.store(true, std::memory_order_release);
  return true;
}

int32_t TTaskState::GetPercent() const {
  // Read once, so that the value tested against zero is also the divisor, even if SetMaximum runs
  // in between.
  int32_t maximum = GetMaximum();
  if (maximum <= 0) return 0;
  // 32-bit signed product as the progress pages expect; computed without overflow UB.
  int32_t product = static_cast<int32_t>(static_cast<uint32_t>(GetPosition()) * 100u);
  // The fraction is cut off: 1 of 3 gives 33. A position past the maximum is not clamped: 3 of 2
  // gives 150.
  return static_cast<int32_t>(static_cast<double>(product) / maximum);
}
