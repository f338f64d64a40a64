#pragma once
// One COM port of the device search: a probe thread that walks the device's baud rates in
// ascending order until a device answers, the port proves unusable, a device answers with
// an error, or the rates run out. TDeviceSearchTasks is the ordered list that owns them.
//
// Threads: Start, the end handler and the destructor run on the main (GUI) thread; Stop on
// the main thread or on the search's watching thread (both at once is fine). While a run
// goes on, the main thread must keep draining the main-thread queue: the probe thread's
// end handler runs there. The probe thread alone drives the device, except Cancel.
// Selected, Timeout and MaxRepeatCount are set while the task is idle.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "bootloader/SearchDeviceIntf.h"
#include "comm/NotifyThread.h"
#include "comm/SearchDeviceFactory.h"
#include "comm/SearchTaskState.h"

class TDeviceSearchTasks;

class TDeviceSearchTask {
 public:
  TDeviceSearchTask(TDeviceSearchTasks* owner, int32_t portNumber, const TSearchDeviceFactory& factory);
  // Leaves the owner's list, then waits for a run that has not ended.
  ~TDeviceSearchTask();
  TDeviceSearchTask(const TDeviceSearchTask&) = delete;
  TDeviceSearchTask& operator=(const TDeviceSearchTask&) = delete;

  // Starts a run when Selected; otherwise state, text and outcome stay as they were.
  void Start();
  // Ends a running task with "поиск остановлен" and waits for its thread to end.
  void Stop();
  bool IsRunning() const { return State.GetRunning(); }

  bool GetSelected() const { return Selected.load(std::memory_order_acquire); }
  void SetSelected(bool value) { Selected.store(value, std::memory_order_release); }
  // Done and Found, once the task's thread has ended.
  bool GetDeviceFound() const { return DeviceFound.load(std::memory_order_acquire); }
  // The connection page's own check stands in for a search of that port (main thread, idle).
  void SetDeviceFound(bool value) { DeviceFound.store(value, std::memory_order_release); }
  // The rate being probed, or the one the task ended at; -1: none yet.
  int32_t GetBaudRate() const { return BaudRate.load(std::memory_order_acquire); }
  void SetBaudRate(int32_t value) { BaudRate.store(value, std::memory_order_release); }
  int32_t GetPortNumber() const { return PortNumber; }
  void SetTimeout(int32_t value) { Timeout = value; }
  void SetMaxRepeatCount(int32_t value) { MaxRepeatCount = value; }

  TSearchTaskState State;

 private:
  friend class TDeviceSearchTasks;
  void Probe();
  void ProbeEnded();

  TDeviceSearchTasks* Owner;
  std::atomic<bool> Selected{false};
  std::atomic<bool> DeviceFound{false};
  std::unique_ptr<TNotifyThread> Thread;
  ISearchDevicePtr Device;
  std::atomic<int32_t> BaudRate{-1};
  int32_t PortNumber;
  int32_t Timeout = 0;
  int32_t MaxRepeatCount = 1;
};

class TDeviceSearchTasks {
 public:
  TDeviceSearchTasks() = default;
  ~TDeviceSearchTasks();
  TDeviceSearchTasks(const TDeviceSearchTasks&) = delete;
  TDeviceSearchTasks& operator=(const TDeviceSearchTasks&) = delete;

  // A task for the port with a device from the factory, appended.
  TDeviceSearchTask& Add(const TSearchDeviceFactory& factory, int32_t portNumber);
  int32_t Count() const { return static_cast<int32_t>(List.size()); }
  TDeviceSearchTask& Items(int32_t index) const { return *List.at(static_cast<size_t>(index)); }
  // Destroys every task (each waits for its thread).
  void Clear();

 private:
  friend class TDeviceSearchTask;
  std::vector<TDeviceSearchTask*> List;
};
