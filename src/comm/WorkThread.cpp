#include "comm/WorkThread.h"

#include "comm/MainThreadQueue.h"
#include "core/LogFile.h"

namespace {
constexpr const char* kStopText = "Операция прервана";
}

void TWorkItem::CancelUnlessClosing(IWorkDevice& device) {
  std::lock_guard<std::mutex> lock(CloseLock);
  if (!Closing) device.Cancel();
}

void TWorkItem::RunGuarded(TTaskState& taskState, TLogger& logger, const std::function<void()>& body,
                           const std::function<void()>& closeLine) {
  {
    std::lock_guard<std::mutex> lock(CloseLock);
    Closing = false;
  }
  try {
    body();
    taskState.Finish("Запись выполнена успешно", true);
  } catch (const std::exception& e) {
    logger.Error(e.what());
    taskState.Finish(e.what(), false);
  } catch (...) {
    logger.Error("Неизвестная ошибка");
    taskState.Finish("Неизвестная ошибка", false);
  }
  {
    // A cancel from before this point is dropped by the next command the device sends.
    std::lock_guard<std::mutex> lock(CloseLock);
    Closing = true;
  }
  try {
    closeLine();
  } catch (const std::exception& e) {
    // The result stands; a port that will not close is only worth a log line.
    logger.Error(e.what());
  }
}

TWorkThread::TWorkThread(TTaskState& taskState, IWorkDevicePtr workDevice)
    : TaskState(taskState), WorkDevice(std::move(workDevice)) {}

TWorkThread::~TWorkThread() {
  // A run that has not ended is stopped, not waited out block by block.
  Stop();
  Thread.reset();
}

void TWorkThread::Start(TWorkItem* item) {
  Thread.reset();
  Item = item;
  Thread = std::make_unique<TNotifyThread>([this](TNotifyThread*) { Execute(); });
  Thread->OnTerminate = [this](TNotifyThread*) { Terminated(); };
  // Busy from here on, not only once the worker runs: a Stop that comes before the worker's
  // first instruction must stop the run, and a caller polling GetBusy right after Start
  // must not take the run for ended.
  Busy.store(true, std::memory_order_release);
  try {
    Thread->Resume();
  } catch (...) {
    // No thread (the system's limit): no run, and nothing left busy for ever.
    Busy.store(false, std::memory_order_release);
    Thread.reset();
    Item = nullptr;
    throw;
  }
}

void TWorkThread::Execute() {
  Item->Run(TaskState);
}

void TWorkThread::Terminated() {
  Busy.store(false, std::memory_order_release);
  if (OnDone) OnDone(this);
}

void TWorkThread::Stop() {
  if (!GetBusy() || !Thread) return;
  // Only a run that has not delivered its result is stopped: a run that has just finished
  // keeps its own outcome.
  auto requestStop = [this] {
    // Once the end handler has run (draining the queue below), the item may be gone.
    if (!GetBusy()) return;
    TaskState.RequestStop(kStopText);
    Item->CancelUnlessClosing(*WorkDevice);
  };
  requestStop();
  Thread->Terminate();
  TNotifyThread* thread = Thread.get();
  GetMainThreadQueue().WaitUntil([&] {
    if (thread->GetEnded()) return true;
    // Asked again until the run has ended: the item's Start clears a stop request that came
    // before it, and a Cancel that lands between two commands is dropped by the next one.
    requestStop();
    return false;
  });
  thread->WaitFor();
}

void TouchProcessServices() {
  GetLogFile();
  GetMainThreadQueue();
}
