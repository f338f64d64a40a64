#pragma once
// Calls posted from any thread to run on the main (GUI) thread.
// The wizard drains it from the Qt event loop (through the wake handler); vorlink-cli
// and the tests drain it in their own loops. Waiting on the main thread keeps draining,
// so an ending thread's completion call still runs and nothing dead-locks.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class TMainThreadQueue {
 public:
  TMainThreadQueue() = default;

  // The thread that drains. Each front end names it before any thread is made (the wizard
  // and vorlink-cli in main, a test in its set-up); a queue asked which thread that is
  // before it was named ends the program with a message, rather than take whichever
  // thread asked first.
  void SetMainThread(std::thread::id id);
  bool IsMainThread() const;

  void Post(std::function<void()> call);
  // Runs a call on the main thread and waits for it (runs at once on the main thread).
  void Send(const std::function<void()>& call);
  // Runs every call queued so far; returns how many ran.
  int Drain();
  // Waits up to the time-out for a posted call, then drains.
  int WaitAndDrain(std::chrono::milliseconds timeout);
  // Drains until the condition holds; on another thread it just polls the condition.
  void WaitUntil(const std::function<bool()>& done);

  // Called after each Post, from the posting thread (the GUI uses it to schedule a drain).
  void SetWakeHandler(std::function<void()> handler);

 private:
  std::thread::id MainThread;  // none until SetMainThread
  mutable std::mutex Lock;
  std::condition_variable Posted;
  std::deque<std::function<void()>> Calls;
  std::function<void()> WakeHandler;
};

TMainThreadQueue& GetMainThreadQueue();
