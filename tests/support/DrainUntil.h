#pragma once
// Runs the main-thread queue until done holds or the time is up; false on time-out.

#include <chrono>
#include <functional>

#include "comm/MainThreadQueue.h"

namespace testsupport {

inline bool DrainUntil(const std::function<bool()>& done, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    GetMainThreadQueue().WaitAndDrain(std::chrono::milliseconds(5));
  }
  GetMainThreadQueue().Drain();
  return true;
}

}  // namespace testsupport
