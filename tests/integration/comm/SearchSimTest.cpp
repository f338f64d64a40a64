// The device search against vorlink-sim: six ports at once with devices at three speeds, a
// silent port, a held port and a device that answers with a result code; stop at the first
// find; the power board's description; both searches on a bench with the boot ROM and the
// power board, each finding its own device only.

#include <gtest/gtest.h>

#include <thread>

#include "bootloader/JTAGSearchDeviceFactory.h"
#include "bootloader/untError.h"
#include "comm/MainThreadQueue.h"
#include "comm/SearchManager.h"
#include "support/SimJobs.h"
#include "power/PwrSearchDeviceFactory.h"

namespace {

using testsupport::DrainUntil;
using jobstest::NowMs;
using jobstest::TJobsSim;

struct SearchSimTest : ::testing::Test {
  void SetUp() override { GetMainThreadQueue().SetMainThread(std::this_thread::get_id()); }

  TSearchManager Manager;
  int Done = 0;

  void AddPorts(const TSearchDeviceFactory& factory, std::initializer_list<int> ports, int32_t timeout,
                int32_t repeats) {
    for (int port : ports) {
      TDeviceSearchTask& task = Manager.Tasks.Add(factory, port);
      task.SetBaudRate(-1);
      task.SetSelected(true);
      task.SetTimeout(timeout);
      task.SetMaxRepeatCount(repeats);
    }
  }
  void Search(int timeoutMs) {
    Manager.OnDone = [this](TSearchManager*) { ++Done; };
    Manager.Start();
    ASSERT_TRUE(DrainUntil([&] { return Done == 1; }, timeoutMs));
  }
};

TEST_F(SearchSimTest, SixPortsAtOnceEndAsTheirLinesAnswer) {
  TJobsSim sim({"--jtag", "1", "--baud", "1=2400", "--device-id", "1=11", "--jtag", "2", "--baud", "2=19200",
                "--device-id", "2=22", "--jtag", "3", "--baud", "3=115200", "--device-id", "3=33", "--silent", "4",
                "--held", "5", "--jtag", "6", "--baud", "6=19200", "--fault", "6=result:0x33:5"});
  TJTAGSearchDeviceFactory factory;
  AddPorts(factory, {1, 2, 3, 4, 5, 6}, 150, 1);
  int64_t start = NowMs();
  Search(10000);
  // Ports are probed in parallel: the whole search takes about one port's seven probes.
  EXPECT_LT(NowMs() - start, 7 * 150 + 1500);

  const struct {
    const char* Text;  // the start of the description
    int32_t Rate;
    bool Found;
  } expected[] = {
      {"Device ID: 0x00000011h; Версия: ", 2400, true},
      {"Device ID: 0x00000022h; Версия: ", 19200, true},
      {"Device ID: 0x00000033h; Версия: ", 115200, true},
      {"не найдено", 115200, false},
      {"порт недоступен", 2400, false},
      {nullptr, 19200, false},
  };
  const std::string resultText = std::string("связь есть. Ошибка: 5, ") + ResultCodeText(5);
  for (int i = 0; i < 6; ++i) {
    TDeviceSearchTask& task = Manager.Tasks.Items(i);
    SCOPED_TRACE(task.GetPortNumber());
    const std::string text = task.State.GetText();
    if (expected[i].Text)
      EXPECT_EQ(text.rfind(expected[i].Text, 0), 0u) << text;
    else
      EXPECT_EQ(text, resultText);
    EXPECT_EQ(task.GetBaudRate(), expected[i].Rate);
    EXPECT_EQ(task.GetDeviceFound(), expected[i].Found);
  }
}

TEST_F(SearchSimTest, StopAtTheFirstFindEndsTheOtherPortsPromptly) {
  // Every other port would take 7 rates x 2 attempts x 1 s.
  TJobsSim sim({"--jtag", "1", "--baud", "1=2400", "--silent", "2", "--silent", "3", "--jtag", "4", "--baud",
                "4=115200", "--silent", "5", "--silent", "6"});
  TJTAGSearchDeviceFactory factory;
  AddPorts(factory, {1, 2, 3, 4, 5, 6}, 1000, 2);
  Manager.SetStopOnFirstFound(true);
  int64_t start = NowMs();
  Search(10000);
  EXPECT_LT(NowMs() - start, 1500);
  EXPECT_TRUE(Manager.Tasks.Items(0).GetDeviceFound());
  for (int i = 1; i < 6; ++i) {
    TDeviceSearchTask& task = Manager.Tasks.Items(i);
    SCOPED_TRACE(task.GetPortNumber());
    EXPECT_EQ(task.State.GetText(), "поиск остановлен");
    EXPECT_FALSE(task.GetDeviceFound());
    EXPECT_FALSE(task.IsRunning());
  }
}

TEST_F(SearchSimTest, APowerBoardIsDescribedAsAnsweringLink) {
  TJobsSim sim({"--power", "2", "--silent", "3"});
  TPwrSearchDeviceFactory factory;
  AddPorts(factory, {2, 3}, 150, 1);
  Search(10000);
  EXPECT_EQ(Manager.Tasks.Items(0).State.GetText(), "связь есть");
  EXPECT_EQ(Manager.Tasks.Items(0).GetBaudRate(), 38400);
  EXPECT_EQ(Manager.Tasks.Items(1).State.GetText(), "не найдено");
}

// The boot ROM (9600) and the power board (38400) on one bench: the boot ROM answers the
// power board's probe first, at the lower speed, and must not end its search.
TEST_F(SearchSimTest, OnABenchWithBothDevicesEachSearchFindsOnlyItsOwn) {
  for (bool power : {true, false}) {
    SCOPED_TRACE(power ? "power-board search" : "boot-loader search");
    TJobsSim sim({"--jtag", "2", "--power", "3"});
    Done = 0;
    Manager.Tasks.Clear();
    TPwrSearchDeviceFactory powerFactory;
    TJTAGSearchDeviceFactory jtagFactory;
    AddPorts(power ? static_cast<const TSearchDeviceFactory&>(powerFactory) : jtagFactory, {2, 3}, 300, 1);
    Manager.SetStopOnFirstFound(true);
    Search(20000);
    TDeviceSearchTask& rom = Manager.Tasks.Items(0);
    TDeviceSearchTask& board = Manager.Tasks.Items(1);
    if (power) {
      EXPECT_EQ(rom.State.GetText(), "загрузчик терминала, не плата питания");
      EXPECT_EQ(rom.GetBaudRate(), 9600);
      EXPECT_FALSE(rom.GetDeviceFound());
      EXPECT_EQ(board.State.GetText(), "связь есть");
      EXPECT_EQ(board.GetBaudRate(), 38400);
      EXPECT_TRUE(board.GetDeviceFound());
    } else {
      EXPECT_EQ(rom.State.GetText().rfind("Device ID: 0x4B560007h; Версия: JTAG MODE", 0), 0u) << rom.State.GetText();
      EXPECT_TRUE(rom.GetDeviceFound());
      EXPECT_FALSE(board.GetDeviceFound());
    }
    // Nothing but questions reached either device: no erase, no write.
    for (int port : {2, 3})
      for (const jobstest::TFrame& f : sim.Frames(port))
        EXPECT_TRUE(f.Command == 0x33 || f.Command == 0x7A || f.Command == 0xAF) << f.Command;
  }
}

// The boot-loader search on the power board alone: it answers block 1 but not the boot
// ROM's identifier, so the row says why, as for any device that answers with an error.
TEST_F(SearchSimTest, TheBootLoaderSearchShowsWhyThePowerBoardIsNotTheBootRom) {
  TJobsSim sim({"--power", "3"});
  TJTAGSearchDeviceFactory factory;
  AddPorts(factory, {3}, 300, 1);
  Search(20000);
  TDeviceSearchTask& task = Manager.Tasks.Items(0);
  EXPECT_EQ(task.State.GetText(), std::string("связь есть. Ошибка: 3, ") + ResultCodeText(3));
  EXPECT_EQ(task.GetBaudRate(), 38400);
  EXPECT_FALSE(task.GetDeviceFound());
}

}  // namespace
