#pragma once
// A thread that runs one callback once and then raises OnTerminate on the main thread.
// The worker waits until OnTerminate has run there before it counts as ended, so an
// owner that sees the thread ended knows its completion call is done. WaitFor and the
// destructor, when called on the main thread, keep draining the main-thread queue.

#include <atomic>
#include <exception>
#include <functional>
#include <thread>

class TNotifyThread {
 public:
  using TCallback = std::function<void(TNotifyThread* sender)>;

  explicit TNotifyThread(TCallback callback);  // created suspended
  ~TNotifyThread();
  TNotifyThread(const TNotifyThread&) = delete;
  TNotifyThread& operator=(const TNotifyThread&) = delete;

  TCallback OnTerminate;  // set before Resume

  // Raises std::system_error when the system cannot make the thread (it stays unstarted).
  void Resume();
  void Terminate() { TerminateFlag.store(true, std::memory_order_release); }
  bool GetTerminated() const { return TerminateFlag.load(std::memory_order_acquire); }
  void WaitFor();
  bool GetStarted() const { return Started; }
  bool GetEnded() const { return Ended.load(std::memory_order_acquire); }
  // An exception that escaped the callback; stored, never re-raised.
  std::exception_ptr GetFatalException() const { return FatalException; }

 private:
  void Execute();

  TCallback Callback;
  std::thread Thread;
  bool Started = false;
  std::atomic<bool> TerminateFlag{false};
  std::atomic<bool> Ended{false};
  std::exception_ptr FatalException;
};
