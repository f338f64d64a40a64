/*
 * Pumps the main-thread queue in waits of up to 5 ms until a condition holds or a deadline passes.
 */
#include <chrono>

#include "comm/MainThreadQueue.h"
#include "unit/jobs/FakeDevice.h"

namespace jobstest {

bool DrainUntil(const std::function<bool()>& done, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    GetMainThreadQueue().WaitAndDrain(std::chrono::milliseconds(5));
  }
  // Runs what is still queued when the condition turns true.
  GetMainThreadQueue().Drain();
  return true;
}

}  // namespace jobstest
