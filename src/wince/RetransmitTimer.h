#pragma once
// When the TFTP sender sends a packet again. The wait adapts to the terminal as RFC 1123
// asks of TFTP (computed as TCP does, RFC 6298): the round trip of packets answered at
// their first send, smoothed and with its variation, sets the first wait; each further
// resend doubles it, up to BlockTimeout. A packet is given up only once MaxRepeatCount x
// BlockTimeout have passed since its first send, the whole wait of a fixed time-out, so a
// slow terminal is never dropped sooner than with one.
// Pure arithmetic on the times it is given: the caller owns the clock.

#include <chrono>
#include <cstdint>

class TRetransmitTimer {
 public:
  using Clock = std::chrono::steady_clock;
  using Duration = std::chrono::microseconds;

  // A loss on a fast link costs this much at least; below it, scheduling noise alone
  // would trigger resends.
  static constexpr Duration kFloor{10000};
  // The first wait is the estimate (smoothed round trip + 4 x its variation) times this.
  static constexpr int kFactor = 2;

  // A new transfer: no estimate yet, so the first packet waits the whole BlockTimeout.
  void Reset(Duration blockTimeout, int32_t maxRepeatCount);
  // A packet leaves for the first time.
  void Start(Clock::time_point now);
  // The current attempt's wait ran out at now: true when the packet is to be sent again
  // (its next wait doubled), false when its time is up.
  bool Resend(Clock::time_point now);
  // The packet was answered at now.
  void Answered(Clock::time_point now);

  // Where the current attempt's wait ends (never past the packet's last moment).
  Clock::time_point Deadline() const;
  Duration Wait() const { return wait; }
  // The wait the next packet starts with.
  Duration Timeout() const { return timeout; }
  bool HasEstimate() const { return estimated; }
  Duration Smoothed() const { return smoothed; }
  Duration Variation() const { return variation; }
  // The packet in flight went out more than once.
  bool Resent() const { return resent; }

 private:
  Duration blockTimeout{2000000};
  int32_t maxRepeatCount = 1;
  bool estimated = false;
  Duration smoothed{0}, variation{0};
  Duration timeout{2000000};
  Duration wait{0};
  Clock::time_point sent{}, lastMoment{};
  bool resent = false;
};
