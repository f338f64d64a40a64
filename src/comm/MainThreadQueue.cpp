/*
 * Hands closures from any thread to one named thread through a deque guarded by Lock. Post appends
 * a call, then signals the condition variable and the wake handler. Drain takes calls from the
 * front and runs them on the thread that called it, so they run in posting order. Send and
 * WaitUntil build on these and first ask IsMainThread, so SetMainThread must have run before
 * either is used.
 */
#include "comm/MainThreadQueue.h"

#include <cstdio>
#include <cstdlib>

void TMainThreadQueue::SetMainThread(std::thread::id id) {
  std::lock_guard lock(Lock);
  MainThread = id;
}

bool TMainThreadQueue::IsMainThread() const {
  std::thread::id main;
  {
    std::lock_guard lock(Lock);
    main = MainThread;
  }
  if (main == std::thread::id()) {
    // A call meant for the GUI thread would run on whatever thread asked: fail loudly.
    std::fputs("vorlink: the main-thread queue is used before its main thread was set (SetMainThread)\n", stderr);
    std::abort();
  }
  return std::this_thread::get_id() == main;
}

void TMainThreadQueue::Post(std::function<void()> call) {
  std::function<void()> wake;
  {
    std::lock_guard lock(Lock);
    Calls.push_back(std::move(call));
    wake = WakeHandler;
  }
  Posted.notify_all();
  // Called on a copy after Lock is released, so the handler may itself use the queue without
  // locking it twice.
  if (wake) wake();
}

void TMainThreadQueue::Send(const std::function<void()>& call) {
  if (IsMainThread()) {
    call();
    return;
  }
  std::mutex doneLock;
  std::condition_variable doneSignal;
  bool done = false;
  Post([&] {
    call();
    std::lock_guard lock(doneLock);
    done = true;
    // Notified under doneLock, so the sender cannot return and destroy these locals while the
    // signal is still in use.
    doneSignal.notify_all();
  });
  std::unique_lock lock(doneLock);
  doneSignal.wait(lock, [&] { return done; });
}

int TMainThreadQueue::Drain() {
  int count = 0;
  for (;;) {
    std::function<void()> call;
    {
      std::lock_guard lock(Lock);
      if (Calls.empty()) break;
      call = std::move(Calls.front());
      Calls.pop_front();
    }
    // Lock is free here, so a call may post another, which this same loop then runs.
    call();
    ++count;
  }
  return count;
}

int TMainThreadQueue::WaitAndDrain(std::chrono::milliseconds timeout) {
  {
    std::unique_lock lock(Lock);
    Posted.wait_for(lock, timeout, [&] { return !Calls.empty(); });
  }
  return Drain();
}

void TMainThreadQueue::WaitUntil(const std::function<bool()>& done) {
  const bool main = IsMainThread();
  while (!done()) {
    if (main)
      WaitAndDrain(std::chrono::milliseconds(5));
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (main) Drain();
}

void TMainThreadQueue::SetWakeHandler(std::function<void()> handler) {
  std::lock_guard lock(Lock);
  WakeHandler = std::move(handler);
}

TMainThreadQueue& GetMainThreadQueue() {
  static TMainThreadQueue instance;
  return instance;
}
