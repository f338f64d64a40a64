#include "comm/SearchManager.h"

#include <thread>

TSearchManager::~TSearchManager() { Thread.reset(); }

void TSearchManager::Start() {
  // The watching thread of an earlier search goes first: it may stop tasks, and the tasks
  // must not be restarted under it.
  Thread.reset();
  for (int32_t i = 0; i < Tasks.Count(); ++i) Tasks.Items(i).Start();
  Thread = std::make_unique<TNotifyThread>([this](TNotifyThread* sender) { Watch(sender); });
  Thread->OnTerminate = [this](TNotifyThread*) {
    if (OnDone) OnDone(this);
  };
  try {
    Thread->Resume();
  } catch (...) {
    // Without its watcher the search would never end: it ends now, and says why.
    Thread.reset();
    Stop();
    if (OnDone) OnDone(this);
    throw;
  }
}

void TSearchManager::Stop() {
  for (int32_t i = 0; i < Tasks.Count(); ++i) Tasks.Items(i).Stop();
}

int32_t TSearchManager::RunningCount() const {
  int32_t count = 0;
  for (int32_t i = 0; i < Tasks.Count(); ++i)
    if (Tasks.Items(i).IsRunning()) ++count;
  return count;
}

int32_t TSearchManager::FoundCount() const {
  int32_t count = 0;
  for (int32_t i = 0; i < Tasks.Count(); ++i) {
    TDeviceSearchTask& task = Tasks.Items(i);
    if (task.GetSelected() && task.State.GetDone() && task.State.GetFound()) ++count;
  }
  return count;
}

void TSearchManager::Watch(TNotifyThread*) {
  while (RunningCount() > 0) {
    if (GetStopOnFirstFound() && FoundCount() > 0) {
      Stop();
      continue;  // every task has ended now: no need to sleep before saying so
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kWatchIntervalMs));
  }
}
