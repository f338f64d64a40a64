/*
 * Runs a callback on its own std::thread, keeps an exception that escapes it, and sends
 * OnTerminate to the main thread before setting Ended. WaitFor waits for Ended first and joins
 * after, because a main thread blocked in join could not drain the call the worker is waiting for.
 */
#include "comm/NotifyThread.h"

#include "comm/MainThreadQueue.h"

TNotifyThread::TNotifyThread(TCallback callback) : Callback(std::move(callback)) {}

TNotifyThread::~TNotifyThread() {
  if (Started && Thread.joinable()) {
    Terminate();
    WaitFor();
  }
}

void TNotifyThread::Resume() {
  if (Started) return;
  // Started only once the thread exists: when it cannot be made, nothing waits for it.
  Thread = std::thread([this] { Execute(); });
  Started = true;
}

void TNotifyThread::Execute() {
  try {
    if (Callback) Callback(this);
  } catch (...) {
    FatalException = std::current_exception();
  }
  if (OnTerminate) GetMainThreadQueue().Send([this] { OnTerminate(this); });
  Ended.store(true, std::memory_order_release);
}

void TNotifyThread::WaitFor() {
  if (!Started) return;
  if (Thread.get_id() == std::this_thread::get_id()) return;
  GetMainThreadQueue().WaitUntil([this] { return GetEnded(); });
  if (Thread.joinable()) Thread.join();
}
