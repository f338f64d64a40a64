// The progress model over scripted readings and a clock the test moves, and the texts made
// from it.
#include <gtest/gtest.h>

#include <vector>

#include "comm/ProgressModel.h"
#include "comm/ProgressText.h"
#include "comm/TaskState.h"

namespace {

// One call of Update: the clock is set to Ms, then the other fields are passed in. The defaults
// let a row be written as just {ms, position}.
struct TReading {
  int64_t Ms;
  int32_t Position;
  int32_t Errors = 0;
  bool Finished = false;
};

// Rows fill this struct by position, so a new or moved field means changing every row of the table
// below.
struct TModelCase {
  const char* Name;
  int64_t TotalBytes;
  int32_t Maximum;
  std::vector<TReading> Readings;
  int64_t SnapshotMs;  // the clock when the snapshot is taken
  double Rate;         // bytes per second; -1 unknown
  int64_t TimeLeftMs;  // -1 unknown
  int64_t ElapsedMs;
  int32_t Percent;
  int64_t Bytes;
};

// Readings every 200 ms from `from` to `to`, the position going from p0 by `step` each time.
std::vector<TReading> Ramp(int64_t from, int64_t to, int32_t p0, int32_t step) {
  std::vector<TReading> readings;
  // The end is inclusive: Ramp(0, 800, 0, 2) gives five readings with positions 0, 2, 4, 6, 8. p
  // shares its declaration with ms and so is 64-bit, and the braces would reject narrowing it
  // without the cast.
  for (int64_t ms = from, p = p0; ms <= to; ms += 200, p += step) readings.push_back({ms, static_cast<int32_t>(p)});
  return readings;
}

std::vector<TReading> Join(std::vector<TReading> a, const std::vector<TReading>& b) {
  // The second part must begin after the first ends, as Ramp(6200, ...) does after Ramp(0, 6000,
  // ...), because Play sets the clock from the readings in the order given.
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TProgressSnapshot Play(const TModelCase& c) {
  int64_t now = 0;
  // The model reads the time through this lambda, which refers to the local now. So now has to be
  // set before each Update or Snapshot call, and has to outlive the model.
  TProgressModel model(c.TotalBytes, [&now] { return now; });
  for (const TReading& r : c.Readings) {
    now = r.Ms;
    // Finished is passed both as the end flag and as the success flag, so a table row cannot
    // describe a failed run. That case has its own test below.
    model.Update(r.Position, c.Maximum, r.Errors, r.Finished, r.Finished);
  }
  now = c.SnapshotMs;
  return model.Snapshot();
}

}  // namespace

// Each row is worked out from steps. In the steady run, 20 of 100 steps are done after 2 s: 20 *
// 128 = 2560 bytes, and the 80 steps left at 10 a second take 8000 ms. After a restart only the
// rate is measured afresh, while elapsed time still runs from the first reading. Past the maximum
// the rate uses the raw position 130, though percent and bytes are capped.
TEST(ProgressModel, RateTimeLeftAndElapsedTable) {
  // 100 steps of 128 bytes; 2 steps every 200 ms is 10 steps, 1280 bytes, a second.
  const TModelCase cases[] = {
      {"first reading: nothing known yet", 12800, 100, {{0, 0}}, 0, -1, -1, 0, 0, 0},
      {"under a second of readings gives no rate", 12800, 100, Ramp(0, 800, 0, 2), 800, -1, -1, 800, 8, 1024},
      {"steady run", 12800, 100, Ramp(0, 2000, 0, 2), 2000, 1280, 8000, 2000, 20, 2560},
      // Nothing for 6 s, then 10 steps a second: the window has forgotten the wait.
      {"the window forgets a slow start", 12800, 100,
       Join(Ramp(0, 6000, 0, 0), Ramp(6200, 12000, 2, 2)), 12000, 1280, 4000, 12000, 60, 7680},
      {"a stall longer than the window: rate 0, time left unknown", 12800, 100,
       Join(Ramp(0, 2000, 0, 2), Ramp(2200, 8000, 20, 0)), 8000, 0, -1, 8000, 20, 2560},
      // A resend: the position stands for a second while the errors rise, then goes on; the
      // rate dips (40 steps in the last 5 s, 8 a second) and the time left stays finite.
      {"after a resend the rate dips and stays known", 12800, 100,
       Join(Join(Ramp(0, 2000, 0, 2), {{2200, 20, 1}, {2600, 20, 2}, {3000, 20, 2}}), Ramp(3200, 7000, 22, 2)),
       7000, 8 * 128, 5000, 7000, 60, 7680},
      // The count starts again (a new Start): the old readings would make the rate negative.
      {"a restarted count measures afresh", 12800, 100, Join(Ramp(0, 3000, 0, 2), Ramp(3200, 3600, 0, 2)), 3600,
       -1, -1, 3600, 4, 512},
      {"past the maximum: 100 %, no time left, bytes capped", 12800, 100, Join(Ramp(0, 2000, 0, 2), {{2200, 130}}),
       2200, 130 * 128 / 2.2, 0, 2200, 100, 12800},
      {"no maximum: percent 0, no time left", 12800, 0, Ramp(0, 2000, 0, 2), 2000, -1, -1, 2000, 0, 0},
      {"no byte total (a format): no rate, time left from the steps", 0, 100, Ramp(0, 2000, 0, 2), 2000, -1, 8000,
       2000, 20, 0},
  };
  for (const TModelCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TProgressSnapshot s = Play(c);
    // Half a byte of tolerance absorbs rounding in the division and still keeps -1 (unknown) apart
    // from 0 (stalled).
    EXPECT_NEAR(s.BytesPerSecond, c.Rate, 0.5);
    EXPECT_EQ(s.TimeLeftMs, c.TimeLeftMs);
    EXPECT_EQ(s.ElapsedMs, c.ElapsedMs);
    EXPECT_EQ(s.Percent, c.Percent);
    EXPECT_EQ(s.Bytes, c.Bytes);
  }
}

TEST(ProgressModel, AtTheEndTheRateIsTheMeanAndTheClockStops) {
  int64_t now = 0;
  TProgressModel model(10240, [&now] { return now; });
  model.Update(0, 80, 0, false, false);
  now = 1000;
  model.Update(40, 80, 0, false, false);  // a quick first half
  now = 4000;
  model.Update(80, 80, 1, true, true);
  // Moving the clock on shows that elapsed time is fixed by the finishing reading. Were it still
  // running, 10240 bytes over 60 s would give about 171 bytes a second instead of 2560.
  now = 60000;  // read long after the end
  const TProgressSnapshot s = model.Snapshot();
  EXPECT_TRUE(s.Finished);
  EXPECT_TRUE(s.Success);
  EXPECT_EQ(s.ElapsedMs, 4000);
  EXPECT_EQ(s.TimeLeftMs, 0);
  EXPECT_DOUBLE_EQ(s.BytesPerSecond, 2560);  // 10240 bytes in 4 s, not the window's rate
  EXPECT_EQ(s.Errors, 1);
  // Once finished, the label changes from rate and time left to totals: bytes, duration and mean
  // rate, here 2560 / 1024 = 2,5.
  EXPECT_EQ(FormatRateAndTimeLeft(s), "10 240 байт, 0:04, 2,5 КБ/с");
}

TEST(ProgressModel, AFailedRunCountsWhatWasDone) {
  int64_t now = 0;
  TProgressModel model(1000, [&now] { return now; });
  model.Update(0, 10, 0, false, false);
  now = 2000;
  // The run ends at 3 steps of 10, so bytes come from the position and not from the total: 1000 *
  // 3 / 10 = 300, and over 2 s that is 150 a second.
  model.Update(3, 10, 0, true, false);
  const TProgressSnapshot s = model.Snapshot();
  EXPECT_FALSE(s.Success);
  EXPECT_EQ(s.Bytes, 300);
  EXPECT_DOUBLE_EQ(s.BytesPerSecond, 150);
}

// A page that polls right after the loader's Start may still see the last run's end.
TEST(ProgressModel, AStaleFinishedReadingDoesNotStopTheClock) {
  int64_t now = 0;
  TProgressModel model(1280, [&now] { return now; });
  // The stale reading still starts the elapsed time at 0, hence 3100 below, but its position 10
  // must not enter the rate. From 100 to 3100 ms the position goes from 0 to 6, 2 steps a second,
  // so the 4 steps left take 2000 ms.
  model.Update(10, 10, 0, true, true);
  now = 100;
  model.Update(0, 10, 0, false, false);
  now = 3100;
  model.Update(6, 10, 0, false, false);
  const TProgressSnapshot s = model.Snapshot();
  EXPECT_FALSE(s.Finished);
  EXPECT_EQ(s.ElapsedMs, 3100);
  EXPECT_EQ(s.TimeLeftMs, 2000);
}

// Checks the overload that takes its values from a TTaskState. One step of four over 512 bytes is
// 128 bytes.
TEST(ProgressModel, ReadsTheTaskState) {
  int64_t now = 0;
  TProgressModel model(512, [&now] { return now; });
  TTaskState state;
  state.Start(4);
  state.IncPosition(1);
  state.IncErrors(2);
  model.Update(state);
  TProgressSnapshot s = model.Snapshot();
  EXPECT_EQ(s.Blocks, 1);
  EXPECT_EQ(s.TotalBlocks, 4);
  EXPECT_EQ(s.Errors, 2);
  EXPECT_EQ(s.Bytes, 128);
  // Only one of the four steps was counted before this, so success follows the flag given here and
  // not a full count.
  state.Finish("Запись выполнена успешно", true);
  now = 500;
  model.Update(state);
  s = model.Snapshot();
  EXPECT_TRUE(s.Finished);
  EXPECT_TRUE(s.Success);
}

// The rounding differs on purpose between the helpers: elapsed time goes to the nearest second
// (25499 ms is 0:25, 25500 is 0:26), time left goes up (40001 ms is 0:41). The byte word follows
// the last digits, with 11, 12 and 112 as exceptions to the 1 and 2 forms. Rates divide by 1024,
// so 10035 gives 9,8, and the decimal is dropped at 123. Totals with no elapsed time omit the
// rate.
TEST(ProgressText, NumbersBytesDurationsAndRates) {
  const struct {
    std::string Got, Want;
  } cases[] = {
      {FormatGroupedNumber(0), "0"},
      {FormatGroupedNumber(999), "999"},
      {FormatGroupedNumber(24576), "24 576"},
      {FormatGroupedNumber(1234567), "1 234 567"},
      {FormatGroupedNumber(-1000), "-1 000"},
      {FormatByteCount(1), "1 байт"},
      {FormatByteCount(2), "2 байта"},
      {FormatByteCount(4), "4 байта"},
      {FormatByteCount(5), "5 байт"},
      {FormatByteCount(11), "11 байт"},
      {FormatByteCount(12), "12 байт"},
      {FormatByteCount(22), "22 байта"},
      {FormatByteCount(112), "112 байт"},
      {FormatByteCount(24576), "24 576 байт"},
      {FormatDuration(0), "0:00"},
      {FormatDuration(25), "0:25"},
      {FormatDuration(725), "12:05"},
      {FormatDuration(3723), "1:02:03"},
      {FormatElapsed(25499), "0:25"},
      {FormatElapsed(25500), "0:26"},
      {FormatTimeLeft(40001), "0:41"},
      {FormatTimeLeft(0), "0:00"},
      {FormatRate(0), "0 Б/с"},
      {FormatRate(-5), "0 Б/с"},
      {FormatRate(983.2), "983 Б/с"},
      {FormatRate(10035), "9,8 КБ/с"},
      {FormatRate(12595), "12,3 КБ/с"},
      {FormatRate(126000), "123 КБ/с"},
      {FormatRate(1258291), "1,2 МБ/с"},
      {FormatTransferTotals(24576, 25000), "24 576 байт, 0:25, 983 Б/с"},
      {FormatTransferTotals(0, 0), "0 байт, 0:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.Got, c.Want);
}

TEST(ProgressText, RateLabelAndProgressLine) {
  // The snapshot is filled by hand, without a model, so the fields need not agree with each other.
  // Whatever is not set keeps its default, which for the rate means unknown.
  TProgressSnapshot s;
  s.TotalBytes = 32768;
  s.TotalBlocks = 31;
  s.Blocks = 12;
  s.Percent = 38;
  EXPECT_EQ(FormatRateAndTimeLeft(s), "") << "rate not yet known";
  EXPECT_EQ(FormatProgressLine(s, "Запись файла NBoot.bin"), "блок 12/31  38%  Запись файла NBoot.bin");
  s.BytesPerSecond = 12595;
  s.TimeLeftMs = 40200;
  // The error count shows up in the line only when it is not zero; the line checked above has no
  // such part.
  s.Errors = 2;
  EXPECT_EQ(FormatRateAndTimeLeft(s), "12,3 КБ/с, осталось 0:41");
  EXPECT_EQ(FormatProgressLine(s, "Идет загрузка..."),
            "блок 12/31  38%  Ошибок: 2  12,3 КБ/с, осталось 0:41  Идет загрузка...");
  s.TimeLeftMs = -1;
  EXPECT_EQ(FormatRateAndTimeLeft(s), "12,3 КБ/с");
  s.BytesPerSecond = 0;
  s.TimeLeftMs = 5000;
  EXPECT_EQ(FormatRateAndTimeLeft(s), "0 Б/с") << "a stall promises no time";

  TProgressSnapshot format;  // moves no bytes: percent and message only
  format.Percent = 100;
  // A known rate is set here so that the empty label must come from the missing byte total, not
  // from an unknown rate.
  format.BytesPerSecond = 3;
  EXPECT_EQ(FormatRateAndTimeLeft(format), "");
  EXPECT_EQ(FormatProgressLine(format, "Низкоуровневое форматирование завершено"),
            "100%  Низкоуровневое форматирование завершено");
}

// A single file carries the time and rate on its own line. With several, the time belongs to the
// whole run, so it moves to an added total line: 24576 + 4096 = 28672 bytes in 3 s, about 9557 a
// second, or 9,3 after dividing by 1024.
TEST(ProgressText, ClosingLines) {
  const TRunFile nboot = DescribeRunFile("/img/NBoot.bin", std::string(24576, 'n'), true);
  const TRunFile eboot = DescribeRunFile("/img/EBoot.nb0", std::string(4096, 'e'), false);
  std::vector<std::string> lines = FormatClosingLines({nboot}, 25000);
  // ASSERT rather than EXPECT, because indexing a shorter vector on the next line would be
  // undefined behaviour.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "NBoot.bin: 24 576 байт, 0:25, 983 Б/с, проверено, sha256 " + nboot.Sha256);
  lines = FormatClosingLines({nboot, eboot}, 3000);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "NBoot.bin: 24 576 байт, проверено, sha256 " + nboot.Sha256);
  EXPECT_EQ(lines[1], "EBoot.nb0: 4 096 байт, не проверено, sha256 " + eboot.Sha256);
  EXPECT_EQ(lines[2], "Всего: 28 672 байта, 0:03, 9,3 КБ/с");
  // With no files there is no total line either, even though a duration is given.
  EXPECT_TRUE(FormatClosingLines({}, 1000).empty());
}
