// TWorkThread: runs on the notify thread, OnDone on the main thread, Busy across threads,
// and Stop that ends a run however the item is waiting.

#include <gtest/gtest.h>

#include <chrono>
#include <system_error>
#include <thread>

#include "comm/MainThreadQueue.h"
#include "comm/WorkThread.h"
#include "support/DrainUntil.h"
#include "support/FakeDevice.h"
#include "support/NoNewThreads.h"

namespace {

using testsupport::DrainUntil;
using jobstest::TFakeDevice;
using Clock = std::chrono::steady_clock;

// An item that goes through the steps of the contract, each step one device command.
class TStepItem : public TWorkItem {
 public:
  TStepItem(TFakeDevice& device, int steps) : Device(device), Steps(steps) {}
  void Run(TTaskState& state) override {
    RunThread = std::this_thread::get_id();
    RunGuarded(
        state, Logger.Get(),
        [&] {
          state.Start(Steps);
          for (int i = 0; i < Steps; ++i) {
            state.CheckTerminated();
            Device.EraseBlock(i);
            state.IncPosition(1);
          }
        },
        [&] { Device.Disconnect(); });
  }
  TFakeDevice& Device;
  int Steps;
  std::thread::id RunThread;
  TLoggerHolder Logger{"TStepItem"};
};

struct WorkThreadTest : ::testing::Test {
  void SetUp() override { GetMainThreadQueue().SetMainThread(std::this_thread::get_id()); }

  std::shared_ptr<TFakeDevice> Device = std::make_shared<TFakeDevice>();
  TTaskState State;
  TWorkThread Runner{State, Device};
  int Done = 0;
  std::thread::id DoneThread;
  bool BusyInDone = true;

  void CountDone() {
    Runner.OnDone = [this](TWorkThread* sender) {
      EXPECT_EQ(sender, &Runner);
      ++Done;
      DoneThread = std::this_thread::get_id();
      BusyInDone = Runner.GetBusy();
    };
  }
};

TEST_F(WorkThreadTest, RunsEachItemOnItsOwnThreadAndRaisesOnDoneOncePerRunOnTheMainThread) {
  CountDone();
  TStepItem first(*Device, 3), second(*Device, 2);
  Runner.Start(&first);
  EXPECT_TRUE(Runner.GetBusy());  // at once, not only when the worker has begun
  ASSERT_TRUE(DrainUntil([&] { return Done == 1; }, 5000));
  EXPECT_FALSE(Runner.GetBusy());
  EXPECT_FALSE(BusyInDone);
  EXPECT_EQ(DoneThread, std::this_thread::get_id());
  EXPECT_NE(first.RunThread, std::this_thread::get_id());
  EXPECT_TRUE(State.GetSuccess());
  EXPECT_EQ(State.GetPosition(), 3);

  Runner.Start(&second);  // the first thread object goes here
  ASSERT_TRUE(DrainUntil([&] { return Done == 2; }, 5000));
  EXPECT_NE(second.RunThread, std::this_thread::get_id());
  EXPECT_EQ(State.GetPosition(), 2);
  EXPECT_EQ(State.GetMessage(), "Запись выполнена успешно");
}

TEST_F(WorkThreadTest, StopOnAnIdleRunnerLeavesTheTaskStateAlone) {
  State.SetMessage("прежний текст");
  Runner.Stop();
  EXPECT_FALSE(State.GetFinished());
  EXPECT_EQ(State.GetMessage(), "прежний текст");
  EXPECT_EQ(Device->CancelCount(), 0);
}

// However the item waits when Stop comes, Stop ends the run at once, with the item's own
// final text and OnDone raised before it returns.
struct TStopCase {
  const char* Name;
  bool BlockInCommand;  // a command blocked on the line (ends through Cancel)
  int StepDelayMs;      // commands that take this long (the stop lands between them)
  bool StopBeforeWorker;
};

class WorkThreadStop : public WorkThreadTest, public ::testing::WithParamInterface<TStopCase> {};

TEST_P(WorkThreadStop, EndsTheRunPromptlyAndRaisesOnDoneBeforeReturning) {
  const TStopCase& c = GetParam();
  CountDone();
  Device->OnCommand = [&](TFakeDevice& d, const std::string& call) {
    if (c.BlockInCommand && call == "EraseBlock 2") d.BlockUntilCancelled();
    if (c.StepDelayMs) std::this_thread::sleep_for(std::chrono::milliseconds(c.StepDelayMs));
  };
  TStepItem item(*Device, 1000);
  Runner.Start(&item);
  if (!c.StopBeforeWorker) {
    if (c.BlockInCommand)
      ASSERT_TRUE(Device->WaitBlocked(5000));
    else
      ASSERT_TRUE(DrainUntil([&] { return State.GetPosition() >= 3; }, 5000));
  }
  auto start = Clock::now();
  Runner.Stop();
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();

  EXPECT_LT(took, 1000);
  EXPECT_EQ(Done, 1);
  EXPECT_FALSE(Runner.GetBusy());
  EXPECT_TRUE(State.GetFinished());
  EXPECT_FALSE(State.GetSuccess());
  EXPECT_EQ(State.GetMessage(), "Операция отменена");
  EXPECT_LT(State.GetPosition(), 1000);
  EXPECT_EQ(Device->Calls().back(), "Disconnect");
  EXPECT_GE(Device->CancelCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WorkThreadStop,
    ::testing::Values(TStopCase{"BlockedRead", true, 0, false}, TStopCase{"BetweenCommands", false, 20, false},
                      TStopCase{"BeforeTheWorkerBegins", false, 5, true}),
    [](const ::testing::TestParamInfo<TStopCase>& info) { return std::string(info.param.Name); });

TEST_F(WorkThreadTest, StopAfterTheRunHasDeliveredItsResultKeepsIt) {
  // The item has finished; its thread still waits for the main thread to take its end.
  TStepItem item(*Device, 1);
  Runner.Start(&item);
  for (auto until = Clock::now() + std::chrono::seconds(5); !State.GetFinished() && Clock::now() < until;)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(State.GetFinished());
  ASSERT_TRUE(Runner.GetBusy());  // nothing drained yet
  Runner.Stop();
  EXPECT_FALSE(Runner.GetBusy());
  EXPECT_TRUE(State.GetSuccess());
  EXPECT_EQ(State.GetMessage(), "Запись выполнена успешно");
}

// A runner that goes (the program's end) stops its run instead of waiting it out, and the
// run still ends through its own handler, with the line closed.
TEST_F(WorkThreadTest, DestroyingTheRunnerStopsTheRun) {
  auto device = std::make_shared<TFakeDevice>();
  TTaskState state;
  TStepItem item(*device, 5);
  device->OnCommand = [](TFakeDevice& d, const std::string& call) {
    if (call == "EraseBlock 2") d.BlockUntilCancelled();
  };
  const auto start = Clock::now();
  {
    TWorkThread runner(state, device);
    runner.Start(&item);
    ASSERT_TRUE(device->WaitBlocked(5000));
  }
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000));
  EXPECT_TRUE(state.GetFinished());
  EXPECT_FALSE(state.GetSuccess());
  EXPECT_EQ(state.GetMessage(), "Операция отменена");
  EXPECT_EQ(state.GetPosition(), 2);
  EXPECT_EQ(device->Calls().back(), "Disconnect");
}

// No thread for the run (the system's limit): Start raises and the runner is idle, so the
// loader's next run is not refused as "already running".
TEST_F(WorkThreadTest, ARunWhoseThreadCannotBeMadeLeavesTheRunnerIdle) {
  if (!testsupport::kCanForbidNewThreads) GTEST_SKIP() << "no limit of threads to run into here";
  TStepItem item(*Device, 1);
  EXPECT_EXIT(
      {
        testsupport::ForbidNewThreads();
        bool raised = false;
        try {
          Runner.Start(&item);
        } catch (const std::system_error&) {
          raised = true;
        }
        _exit(raised && !Runner.GetBusy() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// A stop that comes once the run has delivered its result leaves the result as it is.
TEST_F(WorkThreadTest, AStopAfterTheLastStepKeepsTheSuccess) {
  TStepItem item(*Device, 3);
  Runner.Start(&item);
  ASSERT_TRUE(DrainUntil([&] { return State.GetFinished(); }, 5000));
  Runner.Stop();
  EXPECT_TRUE(State.GetSuccess());
  EXPECT_EQ(State.GetMessage(), "Запись выполнена успешно");
}

}  // namespace
