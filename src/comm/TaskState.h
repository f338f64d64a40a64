#pragma once
// The shared record of one long operation.
// Threads: the worker writes everything and calls CheckTerminated; the GUI thread polls
// the reads and calls Finish on Stop. Flags are atomics: a reader that sees Finished
// (acquire) also sees the Message and Success of the Finish that set it (release).

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "comm/ThreadString.h"

class TTaskState {
 public:
  TTaskState() = default;
  TTaskState(const TTaskState&) = delete;
  TTaskState& operator=(const TTaskState&) = delete;

  // Begins a new run; Message is left as it was.
  void Start(int32_t maximum);
  // Begins a stage of a run: its counts start again from zero with a new maximum, but a
  // stop requested before holds (a Start would clear it and the stage would run to its end).
  void StartStage(int32_t maximum);
  // Raises EAbort "Операция отменена" once a stop was requested (or after any Finish).
  void CheckTerminated() const;
  void Finish(const std::string& text, bool success);
  // A stop (another thread): Finish with text and failure, unless the run has delivered its
  // result already, which it then keeps (a run whose last step was done is a success). True
  // when it finished the run. Checked and done at once, so that no Finish of the worker
  // comes between.
  bool RequestStop(const std::string& text);
  void IncPosition(int32_t count = 1) { Position.fetch_add(count, std::memory_order_relaxed); }
  void SetPosition(int32_t value) { Position.store(value, std::memory_order_relaxed); }
  void SetMaximum(int32_t value) { Maximum.store(value, std::memory_order_relaxed); }
  void IncErrors(int32_t count = 1) { ErrorCount.fetch_add(count, std::memory_order_relaxed); }
  // The run has sent a command that changes what the device holds (an erase, a write):
  // whether or not it was answered, a failure from then on may leave the device changed.
  // Cleared by Start only.
  void MarkDeviceChanged() { DeviceChanged.store(true, std::memory_order_release); }
  bool GetDeviceChanged() const { return DeviceChanged.load(std::memory_order_acquire); }
  int32_t GetPercent() const;
  std::string GetMessage() { return Message.GetText(); }
  void SetMessage(const std::string& text) { Message.SetText(text); }

  bool GetStarted() const { return Started.load(std::memory_order_acquire); }
  bool GetFinished() const { return Finished.load(std::memory_order_acquire); }
  bool GetTerminated() const { return Terminated.load(std::memory_order_acquire); }
  bool GetSuccess() const { return Success.load(std::memory_order_acquire); }
  int32_t GetPosition() const { return Position.load(std::memory_order_relaxed); }
  int32_t GetMaximum() const { return Maximum.load(std::memory_order_relaxed); }
  int32_t GetErrorCount() const { return ErrorCount.load(std::memory_order_relaxed); }

 private:
  void BeginCounts(int32_t maximum);  // under FinishLock
  std::mutex FinishLock;  // Start, Finish and RequestStop, one at a time
  TThreadString Message;
  std::atomic<bool> Terminated{false};
  std::atomic<bool> Finished{false};
  std::atomic<int32_t> Position{0};
  std::atomic<int32_t> Maximum{0};
  std::atomic<bool> Success{false};
  std::atomic<bool> Started{false};
  std::atomic<int32_t> ErrorCount{0};
  std::atomic<bool> DeviceChanged{false};
};
