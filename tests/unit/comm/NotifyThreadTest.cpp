#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "comm/MainThreadQueue.h"
#include "comm/NotifyThread.h"

namespace {
struct MainThreadFixture : ::testing::Test {
  void SetUp() override { GetMainThreadQueue().SetMainThread(std::this_thread::get_id()); }
};
}  // namespace

using NotifyThread = MainThreadFixture;

TEST_F(NotifyThread, OnTerminateRunsOnTheDrainingThreadAfterTheCallback) {
  std::atomic<bool> ran{false};
  std::thread::id terminateThread;
  bool callbackDoneFirst = false;
  TNotifyThread t([&](TNotifyThread*) { ran = true; });
  t.OnTerminate = [&](TNotifyThread*) {
    terminateThread = std::this_thread::get_id();
    callbackDoneFirst = ran.load();
  };
  t.Resume();
  t.WaitFor();  // keeps draining, so the completion call runs here
  EXPECT_TRUE(t.GetEnded());
  EXPECT_TRUE(callbackDoneFirst);
  EXPECT_EQ(terminateThread, std::this_thread::get_id());
}

TEST_F(NotifyThread, EmptyCallbackStillDeliversOnTerminate) {
  bool terminated = false;
  {
    TNotifyThread t(nullptr);
    t.OnTerminate = [&](TNotifyThread*) { terminated = true; };
    t.Resume();
  }  // the destructor waits, draining
  EXPECT_TRUE(terminated);
}

TEST_F(NotifyThread, EscapingExceptionIsKeptNotRaised) {
  bool terminated = false;
  TNotifyThread t([](TNotifyThread*) { throw std::runtime_error("boom"); });
  t.OnTerminate = [&](TNotifyThread*) { terminated = true; };
  t.Resume();
  t.WaitFor();
  EXPECT_TRUE(terminated);
  EXPECT_TRUE(t.GetFatalException() != nullptr);
}

TEST_F(NotifyThread, DestroyingAnUnstartedThreadDoesNotWait) {
  TNotifyThread t([](TNotifyThread*) {});
  EXPECT_FALSE(t.GetStarted());
}

// A queue whose main thread was never named ends the program with a message rather than
// run a call meant for the GUI thread on whatever thread asked first.
TEST(MainThreadQueue, AQueueWithoutItsMainThreadFailsLoudly) {
#if GTEST_HAS_DEATH_TEST
  EXPECT_DEATH(
      {
        TMainThreadQueue queue;
        queue.Send([] {});
      },
      "before its main thread was set");
#endif
  TMainThreadQueue named;
  named.SetMainThread(std::this_thread::get_id());
  bool ran = false;
  named.Send([&] { ran = true; });  // on the main thread: at once
  EXPECT_TRUE(ran);
  std::thread other([&] { EXPECT_FALSE(named.IsMainThread()); });
  other.join();
}
