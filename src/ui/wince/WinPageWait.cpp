/*
 * Keeps the window painting during a blocking step in two ways: WaitRepainting moves the work to a
 * helper thread and loops here, while CallRepainting keeps the work here and has a helper thread
 * post the paint passes. Both join their thread before they return or raise, since it uses their
 * locals by reference.
 */
#include "ui/wince/WinPageWait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "comm/MainThreadQueue.h"

void WaitRepainting(const std::function<void()>& work) {
  QEventLoop loop;
  std::exception_ptr error;
  std::thread worker([&] {
    try {
      work();
    } catch (...) {
      error = std::current_exception();
    }
    // Bound to the loop: if the loop is gone first (the application quit), the call is dropped.
    QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
  });
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  // Joined before error is read: the loop can also end because the application quits, with work
  // still running.
  worker.join();
  if (error) std::rethrow_exception(error);
}

void CallRepainting(const std::function<void()>& call) {
  std::mutex lock;
  std::condition_variable changed;
  bool done = false;
  std::thread ticker([&] {
    std::unique_lock guard(lock);
    while (!changed.wait_for(guard, std::chrono::milliseconds(40), [&] { return done; }))
      GetMainThreadQueue().Post([] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
  });
  auto stopTicker = [&] {
    {
      std::lock_guard guard(lock);
      done = true;
    }
    changed.notify_all();
    ticker.join();
  };
  try {
    call();
  } catch (...) {
    // Leaving with the ticker unjoined would end the program through std::terminate.
    stopTicker();
    throw;
  }
  stopTicker();
}
