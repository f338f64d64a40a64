// The device search against scripted devices: the outcome of each port, the probe sequence,
// stop at the first find, the manager's stop and OnDone on the main thread.

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <system_error>
#include <thread>

#include "bootloader/untError.h"
#include "comm/MainThreadQueue.h"
#include "comm/SearchManager.h"
#include "support/DrainUntil.h"
#include "support/FakeDevice.h"
#include "support/NoNewThreads.h"

namespace {

using testsupport::DrainUntil;
using jobstest::TFakeDevice;
using Clock = std::chrono::steady_clock;
using TDevicePtr = std::shared_ptr<TFakeDevice>;

// Hands out the prepared devices in the order the tasks are added.
class TQueueFactory : public TSearchDeviceFactory {
 public:
  ISearchDevicePtr CreateDevice() const override {
    TDevicePtr device = Devices.front();
    Devices.pop_front();
    return device;
  }
  mutable std::deque<TDevicePtr> Devices;
};

// A device that answers from rate on (0: never); below it the line stays silent.
TDevicePtr AnswersFrom(int32_t rate, std::function<void()> answer = nullptr) {
  auto device = std::make_shared<TFakeDevice>();
  device->OnCommand = [rate, answer](TFakeDevice& d, const std::string& call) {
    if (call != "CheckConnection") return;
    if (rate == 0 || d.GetBaudRate() < rate) RaiseDriverError(kErrNoContact);
    if (answer) answer();
  };
  return device;
}

// A silent line whose every probe takes the time-out.
TDevicePtr Silent(int probeMs) {
  auto device = std::make_shared<TFakeDevice>();
  device->OnCommand = [probeMs](TFakeDevice&, const std::string& call) {
    if (call != "CheckConnection") return;
    std::this_thread::sleep_for(std::chrono::milliseconds(probeMs));
    RaiseDriverError(kErrNoContact);
  };
  return device;
}

TDevicePtr Raising(std::function<void()> raise) {
  auto device = std::make_shared<TFakeDevice>();
  device->OnCommand = [raise](TFakeDevice&, const std::string& call) {
    if (call == "CheckConnection") raise();
  };
  return device;
}

TDevicePtr Blocking() {
  auto device = std::make_shared<TFakeDevice>();
  device->OnCommand = [](TFakeDevice& d, const std::string& call) {
    if (call == "CheckConnection") d.BlockUntilCancelled();
  };
  return device;
}

struct SearchTest : ::testing::Test {
  void SetUp() override { GetMainThreadQueue().SetMainThread(std::this_thread::get_id()); }

  TQueueFactory Factory;
  std::vector<TDevicePtr> Devices;
  TSearchManager Manager;
  int Done = 0;

  TDeviceSearchTask& Add(int32_t port, TDevicePtr device, bool selected = true) {
    Devices.push_back(device);
    Factory.Devices.push_back(device);
    TDeviceSearchTask& task = Manager.Tasks.Add(Factory, port);
    task.SetBaudRate(-1);
    task.SetSelected(selected);
    task.SetTimeout(700);
    task.SetMaxRepeatCount(5);
    return task;
  }
  void Start() {
    Manager.OnDone = [this](TSearchManager* sender) {
      EXPECT_EQ(sender, &Manager);
      ++Done;
    };
    Manager.Start();
  }
};

TEST_F(SearchTest, EachPortEndsAsItsDeviceAnswers) {
  struct TRow {
    TDeviceSearchTask* Task;
    std::string Text;
    int32_t Rate;
    bool Found;
  };
  std::vector<TRow> rows = {
      {&Add(1, AnswersFrom(9600)), "fake device", 9600, true},
      {&Add(2, AnswersFrom(0)), "не найдено", 115200, false},
      {&Add(3, Raising([] { RaiseDriverError(kErrPortDenied); })), "порт недоступен", 2400, false},
      {&Add(4, AnswersFrom(19200, [] { throw EDriverError(5, "5, Невозможно задать дозу"); })),
       "связь есть. Ошибка: 5, Невозможно задать дозу", 19200, false},
      {&Add(5, Raising([] { throw Exception("Неверный номер COM порта"); })), "Неверный номер COM порта", 2400,
       false},
      {&Add(6, AnswersFrom(115200)), "fake device", 115200, true},
      // a port the user may not open says so, where a held one says "порт недоступен"
      {&Add(7, Raising([] { RaiseDriverError(kErrPortDenied, "Нет доступа к порту COM7"); })),
       "Нет доступа к порту COM7", 2400, false},
  };
  TDeviceSearchTask& idle = Add(8, AnswersFrom(2400), false);
  idle.State.SetText("прежний итог");

  Start();
  ASSERT_TRUE(DrainUntil([&] { return Done == 1; }, 5000));
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Task->GetPortNumber());
    EXPECT_EQ(row.Task->State.GetText(), row.Text);
    EXPECT_EQ(row.Task->GetBaudRate(), row.Rate);
    EXPECT_TRUE(row.Task->State.GetDone());
    EXPECT_FALSE(row.Task->IsRunning());
    EXPECT_EQ(row.Task->GetDeviceFound(), row.Found);
    // the end handler closed the port whatever happened
    EXPECT_EQ(Devices[static_cast<size_t>(row.Task->GetPortNumber() - 1)]->Calls().back(), "Disconnect");
  }
  // A device that answered with an error is not probed at higher rates.
  EXPECT_EQ(Devices[3]->Calls("SetBaudRate").back(), "SetBaudRate 19200");
  EXPECT_EQ(Devices[3]->Calls("SetBaudRate").size(), 4u);
  // An unselected task is left as it was.
  EXPECT_EQ(idle.State.GetText(), "прежний итог");
  EXPECT_EQ(idle.GetBaudRate(), -1);
  EXPECT_TRUE(Devices[7]->Calls().empty());
}

TEST_F(SearchTest, ProbesEachRateOnAFreshlyConfiguredLineAndDescribesTheFind) {
  Add(3, AnswersFrom(4800));
  Start();
  ASSERT_TRUE(DrainUntil([&] { return Done == 1; }, 5000));
  std::vector<std::string> expected;
  for (int32_t rate : {2400, 4800}) {
    std::vector<std::string> probe = {"Disconnect", "SetPortNumber 3", "SetBaudRate " + std::to_string(rate),
                                      "SetTimeout 700", "SetMaxRepeatCount 5", "CheckConnection", "Disconnect"};
    expected.insert(expected.end(), probe.begin(), probe.end());
  }
  expected.push_back("GetDeviceInfo");
  expected.push_back("Disconnect");  // the end handler
  EXPECT_EQ(Devices[0]->Calls(), expected);
}

TEST_F(SearchTest, StopOnFirstFoundEndsTheOtherPortsPromptly) {
  TDeviceSearchTask& found = Add(1, AnswersFrom(9600));
  TDeviceSearchTask& waiting = Add(2, Blocking());
  TDeviceSearchTask& slow = Add(3, Silent(100));
  Manager.SetStopOnFirstFound(true);
  auto start = Clock::now();
  Start();
  ASSERT_TRUE(DrainUntil([&] { return Done == 1; }, 5000));
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000));
  EXPECT_TRUE(found.GetDeviceFound());
  for (TDeviceSearchTask* task : {&waiting, &slow}) {
    EXPECT_EQ(task->State.GetText(), "поиск остановлен");
    EXPECT_FALSE(task->GetDeviceFound());
  }
  EXPECT_GE(Devices[1]->CancelCount(), 1);
}

// However early or late the stop comes, it ends every task at once.
class SearchStop : public SearchTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SearchStop, ManagerStopEndsBlockedProbesAtOnce) {
  const bool stopAtOnce = GetParam();
  TDeviceSearchTask& a = Add(1, Blocking());
  TDeviceSearchTask& b = Add(2, Blocking());
  Start();
  if (!stopAtOnce) {
    ASSERT_TRUE(Devices[0]->WaitBlocked(5000));
    ASSERT_TRUE(Devices[1]->WaitBlocked(5000));
  }
  auto start = Clock::now();
  Manager.Stop();
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000));
  ASSERT_TRUE(DrainUntil([&] { return Done == 1; }, 1000));
  for (TDeviceSearchTask* task : {&a, &b}) {
    EXPECT_EQ(task->State.GetText(), "поиск остановлен");
    EXPECT_FALSE(task->IsRunning());
    EXPECT_FALSE(task->GetDeviceFound());
  }
}

INSTANTIATE_TEST_SUITE_P(When, SearchStop, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "RightAfterStart" : "WhileProbing");
                         });

TEST_F(SearchTest, WithNoTaskSelectedTheSearchEndsAtOnce) {
  Add(1, AnswersFrom(2400), false);
  auto start = Clock::now();
  Start();
  ASSERT_TRUE(DrainUntil([&] { return Done == 1; }, 2000));
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_TRUE(Devices[0]->Calls().empty());
}

// A probe whose device answers just after the stop was asked for (it does not notice the
// cancel) is not taken as found: the stop came first.
TEST_F(SearchTest, AProbeThatSucceedsAfterItsStopIsNotFound) {
  auto device = std::make_shared<TFakeDevice>();
  std::atomic<bool> describing{false};
  device->OnCommand = [&](TFakeDevice& d, const std::string& call) {
    if (call != "GetDeviceInfo") return;
    describing = true;
    for (auto until = Clock::now() + std::chrono::seconds(5); d.CancelCount() == 0 && Clock::now() < until;)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  TDeviceSearchTask& task = Add(1, device);
  Start();
  ASSERT_TRUE(DrainUntil([&] { return describing.load(); }, 5000));
  Manager.Stop();
  ASSERT_TRUE(DrainUntil([&] { return Done == 1; }, 5000));
  EXPECT_FALSE(task.GetDeviceFound());
  EXPECT_FALSE(task.State.GetFound());
  EXPECT_EQ(task.State.GetText(), "поиск остановлен");
}

// Settings below 1 that reach a search anyway: each probe waits the defaults' bound.
TEST_F(SearchTest, ATimeOutOrRepeatCountBelowOneProbesWithTheDefaults) {
  TDeviceSearchTask& task = Add(3, AnswersFrom(2400));
  task.SetTimeout(0);
  task.SetMaxRepeatCount(-1);
  Start();
  ASSERT_TRUE(DrainUntil([&] { return Done == 1; }, 5000));
  EXPECT_EQ(Devices[0]->Calls("SetTimeout"), std::vector<std::string>{"SetTimeout 700"});
  EXPECT_EQ(Devices[0]->Calls("SetMaxRepeatCount"), std::vector<std::string>{"SetMaxRepeatCount 5"});
}

// No thread for a task or the watcher (the system's limit): the search still ends, with
// the reason on the task's row, instead of counting a task that never runs for ever.
TEST_F(SearchTest, ASearchWhoseThreadsCannotBeMadeEndsAtOnce) {
  if (!testsupport::kCanForbidNewThreads) GTEST_SKIP() << "no limit of threads to run into here";
  TDeviceSearchTask& task = Add(1, AnswersFrom(2400));
  EXPECT_EXIT(
      {
        testsupport::ForbidNewThreads();
        bool raised = false;
        try {
          Start();
        } catch (const std::system_error&) {
          raised = true;
        }
        GetMainThreadQueue().Drain();
        const bool ok = raised && Done == 1 && !task.IsRunning() && !task.GetDeviceFound() &&
                        task.State.GetText().rfind("Не удалось начать поиск: ", 0) == 0;
        _exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(SearchTest, StoppingAnEndedTaskKeepsItsResult) {
  TDeviceSearchTask& task = Add(1, AnswersFrom(2400));
  Start();
  ASSERT_TRUE(DrainUntil([&] { return Done == 1; }, 5000));
  task.Stop();
  EXPECT_EQ(task.State.GetText(), "fake device");
  EXPECT_TRUE(task.GetDeviceFound());

  // A second search with the same tasks starts afresh.
  Devices[0]->OnCommand = [](TFakeDevice&, const std::string& call) {
    if (call == "CheckConnection") RaiseDriverError(kErrNoContact);
  };
  Start();
  ASSERT_TRUE(DrainUntil([&] { return Done == 2; }, 5000));
  EXPECT_EQ(task.State.GetText(), "не найдено");
  EXPECT_FALSE(task.GetDeviceFound());
}

}  // namespace
