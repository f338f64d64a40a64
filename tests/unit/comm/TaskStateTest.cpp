#include <gtest/gtest.h>

#include <thread>

#include "comm/TaskState.h"
#include "core/Exceptions.h"

TEST(TaskState, PercentTable) {
  struct Case { int32_t max, pos, want; } cases[] = {
      {0, 5, 0}, {-1, 5, 0}, {3, 2, 66}, {3, 3, 100}, {4, 9, 225}, {100, 0, 0},
      // The product is 32-bit: past 21474836 steps it wraps, as the pages have always shown.
      {50000000, 25000000, static_cast<int32_t>(static_cast<double>(static_cast<int32_t>(2500000000u)) / 50000000)},
  };
  for (const auto& c : cases) {
    TTaskState s;
    s.Start(c.max);
    s.SetPosition(c.pos);
    EXPECT_EQ(s.GetPercent(), c.want) << c.max << "/" << c.pos;
  }
}

TEST(TaskState, FinishStopsEveryLaterCheckUntilNextStart) {
  TTaskState s;
  EXPECT_FALSE(s.GetStarted());
  s.Start(10);
  EXPECT_NO_THROW(s.CheckTerminated());
  s.Finish("Операция успешно завершена", true);
  EXPECT_TRUE(s.GetFinished());
  EXPECT_TRUE(s.GetSuccess());
  try {
    s.CheckTerminated();
    FAIL() << "CheckTerminated after Finish must raise";
  } catch (const EAbort& e) {
    EXPECT_STREQ(e.what(), "Операция отменена");
  }
  s.SetMessage("old");
  s.Start(5);
  EXPECT_NO_THROW(s.CheckTerminated());
  EXPECT_FALSE(s.GetFinished());
  EXPECT_FALSE(s.GetSuccess());
  EXPECT_TRUE(s.GetStarted());
  EXPECT_EQ(s.GetMessage(), "old") << "Start keeps the previous message";
  EXPECT_EQ(s.GetPosition(), 0);
  EXPECT_EQ(s.GetErrorCount(), 0);
}

TEST(TaskState, LastFinishWinsAfterStop) {
  TTaskState s;
  s.Start(1);
  s.Finish("Операция прервана", false);
  s.Finish("Операция отменена", false);
  EXPECT_EQ(s.GetMessage(), "Операция отменена");
  EXPECT_FALSE(s.GetSuccess());
  EXPECT_TRUE(s.GetFinished());
}

// A stop finishes a run that has no result yet, never one that has: the success of a run
// whose last step was done stays; the worker's own ending still comes after a stop.
TEST(TaskState, AStopRequestFinishesOnlyARunWithoutItsResult) {
  TTaskState s;
  s.Start(1);
  EXPECT_TRUE(s.RequestStop("Операция прервана"));
  EXPECT_FALSE(s.GetSuccess());
  EXPECT_THROW(s.CheckTerminated(), EAbort);
  s.Finish("Операция отменена", false);
  EXPECT_EQ(s.GetMessage(), "Операция отменена");

  s.Start(1);
  s.Finish("Запись выполнена успешно", true);
  EXPECT_FALSE(s.RequestStop("Операция прервана"));
  EXPECT_TRUE(s.GetSuccess());
  EXPECT_EQ(s.GetMessage(), "Запись выполнена успешно");
}

// A reader that sees Finished must see the message and outcome of the same Finish.
TEST(TaskState, FinishedPublishesMessageAndSuccess) {
  for (int round = 0; round < 200; ++round) {
    TTaskState s;
    s.Start(1);
    const std::string text = "done " + std::to_string(round);
    std::thread worker([&] { s.Finish(text, true); });
    while (!s.GetFinished()) {
    }
    EXPECT_TRUE(s.GetSuccess());
    EXPECT_EQ(s.GetMessage(), text);
    worker.join();
  }
}
