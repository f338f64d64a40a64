// The resend timer on a clock the test moves by hand: the round-trip estimate, the first
// wait it gives, the doubling per resend, the cap, and the total wait before a packet is
// given up.
#include <gtest/gtest.h>

#include <vector>

#include "wince/RetransmitTimer.h"

namespace {

using namespace std::chrono_literals;
using Clock = TRetransmitTimer::Clock;
using ms = std::chrono::milliseconds;

const Clock::time_point t0 = Clock::time_point{} + 1000s;

// Sends one packet at start that is never answered: the moments of its resends and the
// moment it is given up.
struct TSilence {
  std::vector<ms> Resends;
  ms GivenUp{};
};
TSilence NeverAnswered(TRetransmitTimer& timer, Clock::time_point start) {
  TSilence result;
  timer.Start(start);
  for (int guard = 0; guard < 100; ++guard) {
    const Clock::time_point deadline = timer.Deadline();
    if (!timer.Resend(deadline)) {
      result.GivenUp = std::chrono::duration_cast<ms>(deadline - start);
      break;
    }
    result.Resends.push_back(std::chrono::duration_cast<ms>(deadline - start));
  }
  return result;
}

}  // namespace

TEST(WinceRetransmitTimer, WithoutAnEstimateEveryWaitIsTheBlockTimeout) {
  TRetransmitTimer timer;
  timer.Reset(2000ms, 5);
  EXPECT_FALSE(timer.HasEstimate());
  TSilence s = NeverAnswered(timer, t0);
  // What a fixed time-out did: five sends, two seconds each.
  EXPECT_EQ(s.Resends, (std::vector<ms>{2000ms, 4000ms, 6000ms, 8000ms}));
  EXPECT_EQ(s.GivenUp, 10000ms);
}

TEST(WinceRetransmitTimer, TheRoundTripSetsTheFirstWait) {
  struct Case {
    const char* Name;
    std::vector<ms> Samples;
    TRetransmitTimer::Duration Smoothed, Variation;
    ms Timeout;
  };
  const Case cases[] = {
      // 2 x (1 + 4 x 0.5) = 6 ms: below the floor.
      {"fast link: the floor", {1ms}, 1ms, 500us, 10ms},
      {"one sample", {40ms}, 40ms, 20ms, 240ms},
      // variation 3/4 x 20 + 1/4 x 0, smoothed unchanged.
      {"a steady second sample", {40ms, 40ms}, 40ms, 15ms, 200ms},
      // variation (3 x 20 + 40) / 4 = 25, smoothed (7 x 40 + 80) / 8 = 45.
      {"a slower second sample", {40ms, 80ms}, 45ms, 25ms, 290ms},
      // A terminal that answers just within the block time-out waits the whole of it.
      {"late terminal: the cap", {1900ms}, 1900ms, 950ms, 2000ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TRetransmitTimer timer;
    timer.Reset(2000ms, 5);
    Clock::time_point now = t0;
    for (ms sample : c.Samples) {
      timer.Start(now);
      now += sample;
      timer.Answered(now);
    }
    EXPECT_TRUE(timer.HasEstimate());
    EXPECT_EQ(timer.Smoothed(), c.Smoothed);
    EXPECT_EQ(timer.Variation(), c.Variation);
    EXPECT_EQ(timer.Timeout(), c.Timeout);
    timer.Start(now);
    EXPECT_EQ(timer.Deadline(), now + c.Timeout);
  }
}

TEST(WinceRetransmitTimer, ResendsDoubleUpToTheCapAndGiveUpAfterTheWholeWait) {
  TRetransmitTimer timer;
  timer.Reset(1000ms, 5);
  timer.Start(t0);
  timer.Answered(t0 + 40ms);  // first wait 240 ms
  const Clock::time_point start = t0 + 100ms;
  TSilence s = NeverAnswered(timer, start);
  // 240, 480, 960, then 1000 (the cap) until 5 x 1000 ms after the first send.
  EXPECT_EQ(s.Resends, (std::vector<ms>{240ms, 720ms, 1680ms, 2680ms, 3680ms, 4680ms}));
  EXPECT_EQ(s.GivenUp, 5000ms);
}

TEST(WinceRetransmitTimer, AnAnswerAfterAResendIsNoSampleAndTheBackedOffWaitHolds) {
  TRetransmitTimer timer;
  timer.Reset(2000ms, 5);
  timer.Start(t0);
  timer.Answered(t0 + 40ms);  // 240 ms
  Clock::time_point now = t0 + 50ms;
  timer.Start(now);
  now = timer.Deadline();
  ASSERT_TRUE(timer.Resend(now));
  EXPECT_TRUE(timer.Resent());
  timer.Answered(now + 1ms);  // either send's answer: no sample
  EXPECT_EQ(timer.Smoothed(), 40ms);
  EXPECT_EQ(timer.Timeout(), 480ms);
  // The next packet starts from the backed-off wait, until one is answered at its first send.
  now += 10ms;
  timer.Start(now);
  EXPECT_FALSE(timer.Resent());
  EXPECT_EQ(timer.Deadline(), now + 480ms);
  timer.Answered(now + 40ms);
  EXPECT_EQ(timer.Timeout(), 200ms);
}

TEST(WinceRetransmitTimer, ATransferStartsAfreshAndTinySettingsStayUsable) {
  TRetransmitTimer timer;
  timer.Reset(2000ms, 5);
  timer.Start(t0);
  timer.Answered(t0 + 1ms);
  ASSERT_EQ(timer.Timeout(), 10ms);
  timer.Reset(2000ms, 5);
  EXPECT_FALSE(timer.HasEstimate());
  EXPECT_EQ(timer.Timeout(), 2000ms);
  // A block time-out below the floor caps the wait all the same; one repeat still waits once.
  timer.Reset(5ms, 0);
  timer.Start(t0);
  timer.Answered(t0 + 1ms);
  EXPECT_EQ(timer.Timeout(), 5ms);
  TSilence s = NeverAnswered(timer, t0 + 2ms);
  EXPECT_TRUE(s.Resends.empty());
  EXPECT_EQ(s.GivenUp, 5ms);
}
