#pragma once
// The device search over several COM ports at once: one task per port, each on its own
// thread, and a watching thread that stops all of them at the first find when asked to and
// raises OnDone on the main thread when every task has ended.
//
// Threads: Start, Stop, the destructor and OnDone on the main (GUI) thread, which must keep
// draining the main-thread queue while a search runs (the tasks' end handlers run there).
// Tasks are added and removed only while no search runs.

#include <atomic>
#include <functional>
#include <memory>

#include "comm/DeviceSearchTask.h"
#include "comm/NotifyThread.h"

class TSearchManager {
 public:
  using TDoneEvent = std::function<void(TSearchManager* sender)>;

  TSearchManager() = default;
  // Waits for a search that still runs, then destroys the tasks.
  ~TSearchManager();
  TSearchManager(const TSearchManager&) = delete;
  TSearchManager& operator=(const TSearchManager&) = delete;

  // Starts every selected task and the watching thread.
  void Start();
  // Stops every task, in list order; each stop waits for its task's thread.
  void Stop();

  bool GetStopOnFirstFound() const { return StopOnFirstFound.load(std::memory_order_acquire); }
  void SetStopOnFirstFound(bool value) { StopOnFirstFound.store(value, std::memory_order_release); }

  // Cleared by a page that stops a search on its way out.
  TDoneEvent OnDone;
  TDeviceSearchTasks Tasks;

  // How often the watching thread looks at the tasks.
  static constexpr int kWatchIntervalMs = 100;

 private:
  void Watch(TNotifyThread* sender);
  int32_t RunningCount() const;
  int32_t FoundCount() const;

  std::unique_ptr<TNotifyThread> Thread;
  std::atomic<bool> StopOnFirstFound{false};
};
