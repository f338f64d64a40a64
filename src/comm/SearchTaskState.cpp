/*
 * Lets the probe and a stop compete to deliver one result per run: Claimed picks the winner, and
 * Done, stored after Text and Found, publishes its outcome.
 */
#include "comm/SearchTaskState.h"

#include "core/Exceptions.h"

void TSearchTaskState::Reset() {
  Claimed.store(false, std::memory_order_release);
  Found.store(false, std::memory_order_release);
  Done.store(false, std::memory_order_release);
  StopRequested.store(false, std::memory_order_release);
  Running.store(true, std::memory_order_release);
}

bool TSearchTaskState::Finish(const std::string& text, bool found) {
  if (Claimed.exchange(true, std::memory_order_acq_rel)) return false;
  Text.SetText(text);
  Found.store(found, std::memory_order_release);
  StopRequested.store(true, std::memory_order_release);
  Done.store(true, std::memory_order_release);
  Running.store(false, std::memory_order_release);
  return true;
}

void TSearchTaskState::CheckStop() const {
  // Finish raises the same flag, so a probe still working after a stop has delivered the result
  // ends here.
  if (GetStopRequested()) throw EAbort(kSearchStoppedText);
}
