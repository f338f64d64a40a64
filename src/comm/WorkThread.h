#pragma once
// Runs the flash jobs of the boot-loader and power-board loaders, one work item at a time,
// on a notify thread, so that their progress pages stay live.
//
// Threads: Start, Stop, the destructor and OnDone belong to the main (GUI) thread. The item's
// Run is the only code on the worker thread. GetBusy may be read from any thread.
// OnDone must not call Start: the ending thread is still inside its completion call.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "bootloader/WorkDeviceIntf.h"
#include "comm/NotifyThread.h"
#include "comm/TaskState.h"
#include "core/Exceptions.h"
#include "core/RunJournal.h"
#include "core/untLogger.h"

// One job. Run owns the task state for the run: Start with the step count, CheckTerminated
// before each step, exactly one Finish at the end (never an escaping exception), and the
// device's line closed before it returns.
class TWorkItem {
 public:
  virtual ~TWorkItem() = default;
  virtual void Run(TTaskState& taskState) = 0;

  // A stop's cancel of the device (any thread), unless the run has reached its closing
  // steps: those must still reach the device (its line speed put back), and each is bounded
  // by its own time-out.
  void CancelUnlessClosing(IWorkDevice& device);

 protected:
  // The outermost handler of a run: body, then Finish with "Запись выполнена успешно", or
  // with the message of whatever it raised (written to the log as an error); closeLine
  // last in every case, past any stop's cancel.
  void RunGuarded(TTaskState& taskState, TLogger& logger, const std::function<void()>& body,
                  const std::function<void()>& closeLine);

 private:
  std::mutex CloseLock;  // a cancel either lands before the closing steps or not at all
  bool Closing = false;
};

class TWorkThread {
 public:
  using TDoneEvent = std::function<void(TWorkThread* sender)>;

  // workDevice: the device the items drive; used only to cancel a blocked call.
  TWorkThread(TTaskState& taskState, IWorkDevicePtr workDevice);
  // Stops a run that has not ended (as Stop does) and waits for its thread.
  ~TWorkThread();
  TWorkThread(const TWorkThread&) = delete;
  TWorkThread& operator=(const TWorkThread&) = delete;

  // Runs the item (borrowed; it must outlive the run) on a new thread. A previous run that
  // has not ended is waited for first. Raises, busy no longer, when no thread can be made.
  void Start(TWorkItem* item);
  // Finishes the task state with "Операция прервана", cancels the device and waits, draining
  // the main-thread queue, until the thread has ended: OnDone has been raised on return.
  // Does nothing when idle.
  void Stop();
  bool GetBusy() const { return Busy.load(std::memory_order_acquire); }

  TDoneEvent OnDone;

 private:
  void Execute();
  void Terminated();

  TWorkItem* Item = nullptr;
  std::atomic<bool> Busy{false};
  std::unique_ptr<TNotifyThread> Thread;
  TTaskState& TaskState;
  IWorkDevicePtr WorkDevice;
};

// The log writer and the main-thread queue, made now if they are not yet.
void TouchProcessServices();

// What the boot-loader and power-board loaders share: the device of all runs, the task
// state, the work thread, the task of the current run, Stop, IsBusy, the completion
// event, and the run's record, which goes to the journal when the run ends (whoever
// started it: a page or vorlink-cli). The one loader of each kind lives until the process
// ends.
// Threads: every operation and OnCompleted on the main (GUI) thread; the run writes only
// TaskState (which may be polled from any thread) and the device.
template <class TOwner, class TDevice, class TTask>
class TWorkLoader {
 public:
  using TCompletedEvent = std::function<void(TOwner* sender)>;

  TWorkLoader(const TWorkLoader&) = delete;
  TWorkLoader& operator=(const TWorkLoader&) = delete;

  // Stops a running write and waits for its end (OnCompleted has been raised on return).
  void Stop() {
    GetLogger().Debug("Stop");
    if (WorkThread->GetBusy()) StopRequested = true;
    WorkThread->Stop();
  }
  bool IsBusy() const { return WorkThread->GetBusy(); }
  // The current or last run: begun by Start, whole once OnCompleted has come (or Start
  // has raised).
  const TRunRecord& GetRunRecord() const { return Record; }

  TTaskState TaskState;
  TCompletedEvent OnCompleted;

 protected:
  explicit TWorkLoader(const char* className) : Device(std::make_shared<TDevice>()), Logger(className) {
    // Made before the loader, so they go after it (a run that ends at exit still logs).
    TouchProcessServices();
    WorkThread = std::make_unique<TWorkThread>(TaskState, Device);
    WorkThread->OnDone = [this](TWorkThread*) { ThreadCompleted(); };
  }
  // An owner whose fields the task reads calls EndWorkThread in its own destructor first.
  ~TWorkLoader() = default;
  void EndWorkThread() { WorkThread.reset(); }

  // The running task is freed when it ends: a second run waits until the first has ended.
  void CheckIdle() const {
    if (WorkThread->GetBusy()) throw Exception("Запись уже выполняется");
  }
  // Starts a run with its record begun: make builds the task and may add the files to
  // Record. When make raises, nothing runs; the record ends as a failure with that message
  // and the exception goes on.
  void StartRun(TRunRecord record, const std::function<std::unique_ptr<TTask>()>& make) {
    Record = std::move(record);
    StopRequested = false;
    std::unique_ptr<TTask> task;
    try {
      task = make();
    } catch (const std::exception& e) {
      EndRun(false, e.what());
      throw;
    }
    Task = std::move(task);
    WorkThread->Start(Task.get());
  }
  TLogger& GetLogger() { return Logger.Get(); }

  std::shared_ptr<TDevice> Device;
  TRunRecord Record;

 private:
  void EndRun(bool success, const std::string& message) {
    EndRunRecord(Record, success, StopRequested, message);
    AppendRunRecord(Record);
  }
  void ThreadCompleted() {
    GetLogger().Debug("Completed");
    Task.reset();
    EndRun(TaskState.GetSuccess(), TaskState.GetMessage());
    if (OnCompleted) OnCompleted(static_cast<TOwner*>(this));
  }

  TLoggerHolder Logger;
  bool StopRequested = false;
  std::unique_ptr<TTask> Task;
  // Last, so it goes first: a run that ends in the destructor still has its task, device,
  // logger and completion event.
  std::unique_ptr<TWorkThread> WorkThread;
};
