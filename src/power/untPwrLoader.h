#pragma once
// The power-board write of the wizard: one object that owns the board's device, the task
// state and the work thread, and runs TPwrWriteFlashTask on it. The task reads its one file
// itself, on the work thread.
// Threads: every operation and OnCompleted on the main (GUI) thread; the run writes only
// TaskState (which the page may poll from any thread) and the device.

#include <functional>
#include <memory>

#include "comm/TaskState.h"
#include "comm/WorkThread.h"
#include "core/untLogger.h"
#include "power/PwrDevice.h"
#include "power/PwrWriteFlashTask.h"

class TPwrLoader {
 public:
  using TCompletedEvent = std::function<void(TPwrLoader* sender)>;

  TPwrLoader();
  // Waits for a run that has not ended.
  ~TPwrLoader();
  TPwrLoader(const TPwrLoader&) = delete;
  TPwrLoader& operator=(const TPwrLoader&) = delete;

  // Starts the run. Raises "Файл не найден, <path>" before anything is sent when the file
  // is missing. Not while IsBusy.
  void Start(const TPwrWriteFlashTaskParamsRec& params);
  // Stops a running write and waits for its end (OnCompleted has been raised on return).
  void Stop();
  bool IsBusy() const { return WorkThread->GetBusy(); }

  TTaskState TaskState;
  TCompletedEvent OnCompleted;

 private:
  void ThreadCompleted(TWorkThread* sender);
  TLogger& GetLogger() { return Logger.Get(); }

  TLoggerHolder Logger{"TPwrLoader"};
  TPwrDevicePtr Device;
  std::unique_ptr<TPwrWriteFlashTask> Task;
  std::unique_ptr<TWorkThread> WorkThread;  // last: it goes first, while the rest still stands
};

// The program's one power-board loader, made on first use.
TPwrLoader& GetPwrLoader();
