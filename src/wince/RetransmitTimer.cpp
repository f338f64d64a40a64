#include "wince/RetransmitTimer.h"

#include <algorithm>

void TRetransmitTimer::Reset(Duration block, int32_t repeats) {
  blockTimeout = std::max(block, Duration(1000));
  maxRepeatCount = std::max(repeats, int32_t(1));
  estimated = false;
  smoothed = variation = Duration(0);
  timeout = blockTimeout;
  wait = Duration(0);
  resent = false;
}

void TRetransmitTimer::Start(Clock::time_point now) {
  sent = now;
  lastMoment = now + blockTimeout * maxRepeatCount;
  wait = timeout;
  resent = false;
}

bool TRetransmitTimer::Resend(Clock::time_point now) {
  if (now >= lastMoment) return false;
  wait = std::min(wait * 2, blockTimeout);
  // Karn: the backed-off wait holds for the packets after this one until a round trip
  // can be measured again.
  timeout = wait;
  sent = now;
  resent = true;
  return true;
}

void TRetransmitTimer::Answered(Clock::time_point now) {
  // The answer to a packet sent twice may belong to either send: no sample.
  if (resent) return;
  const Duration sample = std::chrono::duration_cast<Duration>(now - sent);
  if (!estimated) {
    smoothed = sample;
    variation = sample / 2;
    estimated = true;
  } else {
    const Duration delta = smoothed > sample ? smoothed - sample : sample - smoothed;
    variation = (variation * 3 + delta) / 4;
    smoothed = (smoothed * 7 + sample) / 8;
  }
  timeout = std::min(std::max((smoothed + variation * 4) * kFactor, kFloor), blockTimeout);
}

TRetransmitTimer::Clock::time_point TRetransmitTimer::Deadline() const { return std::min(sent + wait, lastMoment); }
