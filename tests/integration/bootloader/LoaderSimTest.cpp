// TJTAGLoader and TPwrLoader against vorlink-sim: what lands in flash, in which order and
// with which frame numbers, how a corrupting device and empty or missing files end a run,
// and stops during the erase, a write and a blocked read.

#include <gtest/gtest.h>

#include <thread>

#include <unistd.h>

#include "bootloader/ImageLimits.h"
#include "bootloader/untJTAGLoader.h"
#include "comm/AsyncSerialPort.h"
#include "comm/MainThreadQueue.h"
#include "support/SimJobs.h"
#include "power/untPwrLoader.h"

namespace {

using testsupport::DrainUntil;
using jobstest::NowMs;
using jobstest::Padded;
using jobstest::Pattern;
using jobstest::TFrame;
using jobstest::TJobsSim;

constexpr int kJtagPort = 2;
constexpr int kPwrPort = 3;

bool PortIsFree(int port) {
  TAsyncSerialPort probe;
  probe.SetPortNumber(port);
  try {
    probe.Open();
  } catch (const std::exception&) {
    return false;
  }
  probe.Close();
  return true;
}

struct LoaderSimTest : ::testing::Test {
  void SetUp() override { GetMainThreadQueue().SetMainThread(std::this_thread::get_id()); }
  void TearDown() override {
    GetJTAGLoader().OnCompleted = nullptr;
    GetPwrLoader().OnCompleted = nullptr;
  }

  TJTAGLoaderParamsRec JtagParams(const std::string& nboot, const std::string& eboot, int32_t timeout = 1000) {
    TJTAGLoaderParamsRec p;
    p.NBootFileName = nboot;
    p.EBootFileName = eboot;
    p.PortNumber = kJtagPort;
    p.BaudRate = 115200;
    p.Timeout = timeout;
    p.MaxRepeatCount = timeout > 1000 ? 1 : 3;
    return p;
  }
  TPwrWriteFlashTaskParamsRec PwrParams(const std::string& file, int32_t timeout = 1000) {
    TPwrWriteFlashTaskParamsRec p;
    p.FileName = file;
    p.PortNumber = kPwrPort;
    p.BaudRate = 38400;
    p.Timeout = timeout;
    p.MaxRepeatCount = timeout > 1000 ? 1 : 3;
    p.PageSize = kPwrPageSize;
    return p;
  }

  // Starts a run and waits for its OnCompleted.
  template <class TLoader, class TParams>
  void RunToEnd(TLoader& loader, const TParams& params) {
    int completed = 0;
    loader.OnCompleted = [&](TLoader*) { ++completed; };
    loader.Start(params);
    ASSERT_TRUE(DrainUntil([&] { return completed == 1; }, 30000));
    EXPECT_FALSE(loader.IsBusy());
  }
};

std::vector<TFrame> Since(const std::vector<TFrame>& frames, size_t from) {
  return {frames.begin() + static_cast<std::ptrdiff_t>(from), frames.end()};
}

TEST_F(LoaderSimTest, BootLoaderRunLeavesNBootAtBlock0AndEBootAtBlock256) {
  TJobsSim sim({"--jtag", "2", "--baud", "2=115200"}, {kJtagPort});
  const std::string nboot = Pattern(1000, 1), eboot = Pattern(3000, 2);  // 8 and 24 blocks
  auto params = JtagParams(sim.WriteFile("NBoot.bin", nboot), sim.WriteFile("EBoot.nb0", eboot));
  TJTAGLoader& loader = GetJTAGLoader();
  RunToEnd(loader, params);
  EXPECT_TRUE(loader.TaskState.GetSuccess()) << loader.TaskState.GetMessage();
  EXPECT_EQ(loader.TaskState.GetMessage(), "Запись выполнена успешно");
  EXPECT_EQ(loader.TaskState.GetMaximum(), 11 + 2 * 8 + 24);
  EXPECT_EQ(loader.TaskState.GetPosition(), loader.TaskState.GetMaximum());

  // Erase 0..10, NBoot written and read back, then EBoot; frame numbers from 0, one apiece.
  std::vector<std::pair<int, int>> expected;  // command, block
  for (int i = 0; i < 11; ++i) expected.push_back({0x35, i});
  for (int i = 0; i < 8; ++i) expected.push_back({0x31, i});
  for (int i = 0; i < 8; ++i) expected.push_back({0x33, i});
  for (int i = 0; i < 24; ++i) expected.push_back({0x31, 256 + i});
  auto frames = sim.Frames(kJtagPort);
  ASSERT_EQ(frames.size(), expected.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(std::make_pair(frames[i].Command, frames[i].Block), expected[i]);
    EXPECT_EQ(frames[i].FrameNumber, static_cast<int>(i));
    EXPECT_EQ(frames[i].State, "ok");
  }

  // A second run starts its frames at 0 again.
  RunToEnd(loader, params);
  EXPECT_TRUE(loader.TaskState.GetSuccess());
  auto second = Since(sim.Frames(kJtagPort), expected.size());
  ASSERT_EQ(second.size(), expected.size());
  EXPECT_EQ(second.front().FrameNumber, 0);
  EXPECT_TRUE(PortIsFree(kJtagPort));

  std::string flash = sim.StopAndReadFlash(kJtagPort);
  ASSERT_GE(flash.size(), 0x10000u);
  EXPECT_EQ(flash.substr(0, 1024), Padded(nboot, 512));
  EXPECT_EQ(flash.substr(0x8000, 3072), Padded(eboot, 512));
  EXPECT_EQ(flash.substr(1024, 0x8000 - 1024), std::string(0x8000 - 1024, '\xFF'));
  EXPECT_EQ(flash.substr(0x8000 + 3072, 0x1000), std::string(0x1000, '\xFF'));
}

TEST_F(LoaderSimTest, ACorruptingDeviceFailsTheReadBackAfterEveryNBootBlockWasWritten) {
  // The last NBoot block does not keep what it was given.
  TJobsSim sim({"--jtag", "2", "--baud", "2=115200", "--fault", "2=corrupt:7"});
  auto params = JtagParams(sim.WriteFile("NBoot.bin", Pattern(1024, 3)), sim.WriteFile("EBoot.nb0", Pattern(10, 4)));
  TJTAGLoader& loader = GetJTAGLoader();
  RunToEnd(loader, params);
  EXPECT_TRUE(loader.TaskState.GetFinished());
  EXPECT_FALSE(loader.TaskState.GetSuccess());
  EXPECT_EQ(loader.TaskState.GetMessage(), "Проверка данных не прошла");
  EXPECT_EQ(loader.TaskState.GetPosition(), 11 + 8 + 7);
  int writes = 0, reads = 0;
  for (const TFrame& f : sim.Frames(kJtagPort)) {
    writes += f.Command == 0x31;
    reads += f.Command == 0x33;
    EXPECT_LT(f.Block, 256) << "EBoot is not written after a failed read-back";
  }
  EXPECT_EQ(writes, 8);
  EXPECT_EQ(reads, 8);
}

// Images that do not fit their place, empty ones and one a 32-bit length would wrap: each
// refused by Start, named with its limit, before the first frame.
TEST_F(LoaderSimTest, ImagesOutsideTheirLimitsAreRefusedBeforeTheFirstFrame) {
  TJobsSim sim({"--jtag", "2", "--baud", "2=115200", "--power", "3"});
  const std::string nboot = sim.WriteFile("NBoot.bin", Pattern(1000, 1)), eboot = sim.WriteFile("EBoot.nb0", Pattern(600, 5));
  const std::string empty = sim.WriteFile("empty.bin", "");
  const std::string bigNBoot = sim.WriteFile("big-NBoot.bin", Pattern(0x8000 + 1, 2));
  const std::string bigPower = sim.WriteFile("big-QvPwr.bin", Pattern(64 * 1024 + 1, 3));
  // 2 GiB, sparse: the size alone refuses it; reading it would take the memory first.
  const std::string huge = sim.WriteFile("huge.bin", "");
  ASSERT_EQ(truncate(huge.c_str(), 0x80000000LL), 0);

  struct TCase {
    std::string NBoot, EBoot, Refused, Part;
  };
  const TCase jtag[] = {
      {empty, eboot, empty, "пуст"},
      {nboot, empty, empty, "пуст"},
      {bigNBoot, eboot, bigNBoot, "не более 32768 байт"},
      {nboot, huge, huge, "2147483648 байт"},
  };
  TJTAGLoader& loader = GetJTAGLoader();
  for (const TCase& c : jtag) {
    SCOPED_TRACE(c.Refused);
    try {
      loader.Start(JtagParams(c.NBoot, c.EBoot));
      ADD_FAILURE() << "Start did not raise";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.Refused), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.Part), std::string::npos) << e.what();
    }
    EXPECT_FALSE(loader.IsBusy());
  }
  TPwrLoader& power = GetPwrLoader();
  for (const std::string& file : {empty, bigPower, huge}) {
    SCOPED_TRACE(file);
    EXPECT_THROW(power.Start(PwrParams(file)), EImageRefused);
    EXPECT_FALSE(power.IsBusy());
  }
  GetMainThreadQueue().Drain();
  EXPECT_TRUE(sim.Frames(kJtagPort).empty());
  EXPECT_TRUE(sim.Frames(kPwrPort).empty());
}

TEST_F(LoaderSimTest, AMissingFileStopsStartBeforeAnythingIsSent) {
  TJobsSim sim({"--jtag", "2", "--baud", "2=115200", "--power", "3"});
  const std::string present = sim.WriteFile("present.bin", "x");
  const std::string missing = sim.Process().TempFile("missing.bin");
  TJTAGLoader& loader = GetJTAGLoader();
  bool completed = false;
  loader.OnCompleted = [&](TJTAGLoader*) { completed = true; };
  for (auto [nboot, eboot] : {std::pair{missing, present}, std::pair{present, missing}, std::pair{missing, missing}}) {
    try {
      loader.Start(JtagParams(nboot, eboot));
      ADD_FAILURE() << "Start did not raise";
    } catch (const std::exception& e) {
      // NBoot is looked at first.
      EXPECT_EQ(std::string(e.what()), "Файл не найден, " + (nboot == missing ? nboot : eboot));
    }
    EXPECT_FALSE(loader.IsBusy());
  }
  TPwrLoader& power = GetPwrLoader();
  try {
    power.Start(PwrParams(missing));
    ADD_FAILURE() << "Start did not raise";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "Файл не найден, " + missing);
  }
  EXPECT_FALSE(power.IsBusy());
  GetMainThreadQueue().Drain();
  EXPECT_FALSE(completed);
  EXPECT_TRUE(sim.Frames(kJtagPort).empty());
  EXPECT_TRUE(sim.Frames(kPwrPort).empty());
}

TEST_F(LoaderSimTest, PowerRunsWriteFromBlock0AndTheirFrameNumbersGoOn) {
  TJobsSim sim({"--power", "3"}, {kPwrPort});
  const std::string image = Pattern(300, 6);  // 512 bytes in whole pages: 4 blocks
  auto params = PwrParams(sim.WriteFile("QvPwr.bin", image));
  TPwrLoader& loader = GetPwrLoader();
  RunToEnd(loader, params);
  EXPECT_TRUE(loader.TaskState.GetSuccess()) << loader.TaskState.GetMessage();
  EXPECT_EQ(loader.TaskState.GetMaximum(), 4);
  RunToEnd(loader, params);
  EXPECT_TRUE(loader.TaskState.GetSuccess());

  auto frames = sim.Frames(kPwrPort);
  ASSERT_EQ(frames.size(), 8u);
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].Command, 0x31);
    EXPECT_EQ(frames[i].Block, static_cast<int>(i % 4));
    // no counter reset between the runs
    EXPECT_EQ(frames[i].FrameNumber, (frames[0].FrameNumber + static_cast<int>(i)) % 256);
  }

  std::string flash = sim.StopAndReadFlash(kPwrPort);
  ASSERT_GE(flash.size(), 1024u);
  EXPECT_EQ(flash.substr(0, 512), Padded(image, 256));
  EXPECT_EQ(flash.substr(512, 512), std::string(512, '\xFF'));
}

// Stops while a command waits for an answer that does not come (the line stays silent for
// that one answer; the time-out is far longer than the stop may take).
struct TStopCase {
  const char* Name;
  bool Power;
  int SilentAnswer;  // answers counted from 1
  int32_t Position;  // steps done when that command goes out
  const char* Phase;
};

class LoaderSimStop : public LoaderSimTest, public ::testing::WithParamInterface<TStopCase> {};

TEST_P(LoaderSimStop, EndsTheRunWithinASecondAndClosesThePort) {
  const TStopCase& c = GetParam();
  const int port = c.Power ? kPwrPort : kJtagPort;
  TJobsSim sim({c.Power ? "--power" : "--jtag", std::to_string(port), "--baud",
                std::to_string(port) + "=" + (c.Power ? "38400" : "115200"), "--fault",
                std::to_string(port) + "=silence:" + std::to_string(c.SilentAnswer)});
  TTaskState* state;
  std::function<void()> stop;
  std::function<bool()> busy;
  int completed = 0;
  if (c.Power) {
    TPwrLoader& loader = GetPwrLoader();
    loader.OnCompleted = [&](TPwrLoader*) { ++completed; };
    loader.Start(PwrParams(sim.WriteFile("QvPwr.bin", Pattern(4096, 7)), 8000));
    state = &loader.TaskState;
    stop = [&loader] { loader.Stop(); };
    busy = [&loader] { return loader.IsBusy(); };
  } else {
    TJTAGLoader& loader = GetJTAGLoader();
    loader.OnCompleted = [&](TJTAGLoader*) { ++completed; };
    loader.Start(JtagParams(sim.WriteFile("NBoot.bin", Pattern(1024, 8)), sim.WriteFile("EBoot.nb0", Pattern(512, 9)),
                            8000));
    state = &loader.TaskState;
    stop = [&loader] { loader.Stop(); };
    busy = [&loader] { return loader.IsBusy(); };
  }
  ASSERT_TRUE(DrainUntil([&] { return state->GetPosition() == c.Position; }, 10000));
  // Let the command go out and its read start waiting.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(state->GetMessage().rfind(c.Phase, 0), 0u) << state->GetMessage();
  ASSERT_FALSE(state->GetFinished());

  int64_t start = NowMs();
  stop();
  EXPECT_LT(NowMs() - start, 1000);
  EXPECT_EQ(completed, 1);  // before Stop returned
  EXPECT_FALSE(busy());
  EXPECT_TRUE(state->GetFinished());
  EXPECT_FALSE(state->GetSuccess());
  EXPECT_EQ(state->GetMessage(), "Операция отменена");
  EXPECT_EQ(state->GetPosition(), c.Position);
  EXPECT_TRUE(PortIsFree(port));
  // The blocks before the stop were written and stay so.
  EXPECT_EQ(static_cast<int32_t>(sim.Frames(port).size()), c.Position + 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, LoaderSimStop,
                         ::testing::Values(TStopCase{"DuringTheErase", false, 4, 3, "Стирание памяти"},
                                           TStopCase{"DuringAWrite", false, 14, 13, "Запись файла NBoot.bin"},
                                           TStopCase{"DuringAReadBack", false, 22, 21, "Проверка файла NBoot.bin"},
                                           TStopCase{"DuringAPowerBoardWrite", true, 3, 2, "Запись файла QvPwr.bin"}),
                         [](const ::testing::TestParamInfo<TStopCase>& info) { return std::string(info.param.Name); });

}  // namespace
