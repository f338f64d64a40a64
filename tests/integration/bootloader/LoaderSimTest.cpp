// TJTAGLoader and TPwrLoader against vorlink-sim: what lands in flash, in which order and
// with which frame numbers, how a corrupting device and empty or missing files end a run,
// and stops during the erase, a write and a blocked read.

#include <gtest/gtest.h>

#include <thread>

#include <unistd.h>

#include "bootloader/ImageLimits.h"
#include "bootloader/untError.h"
#include "bootloader/untJTAGLoader.h"
#include "comm/AsyncSerialPort.h"
#include "comm/MainThreadQueue.h"
#include "core/Format.h"
#include "support/LogCapture.h"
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

// The frames of a run: command and block (-1: none).
std::vector<std::pair<int, int>> Commands(const std::vector<TFrame>& frames) {
  std::vector<std::pair<int, int>> commands;
  for (const TFrame& f : frames) commands.push_back({f.Command, f.Command == 0x7A || f.Command == 0xAF ? -1 : f.Block});
  return commands;
}

void Append(std::vector<std::pair<int, int>>& commands, int command, int first, int count) {
  for (int i = 0; i < count; ++i) commands.push_back({command, first + i});
}

class LoaderSimVerify : public LoaderSimTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LoaderSimVerify, BootLoaderRunLeavesNBootAtBlock0AndEBootAtBlock256) {
  const bool verifyAll = GetParam();
  TJobsSim sim({"--jtag", "2", "--baud", "2=115200"}, {kJtagPort});
  const std::string nboot = Pattern(1000, 1), eboot = Pattern(3000, 2);  // 8 and 24 blocks
  auto params = JtagParams(sim.WriteFile("NBoot.bin", nboot), sim.WriteFile("EBoot.nb0", eboot));
  params.VerifyAll = verifyAll;
  TJTAGLoader& loader = GetJTAGLoader();
  RunToEnd(loader, params);
  EXPECT_TRUE(loader.TaskState.GetSuccess()) << loader.TaskState.GetMessage();
  EXPECT_EQ(loader.TaskState.GetMessage(), "Запись выполнена успешно");
  EXPECT_EQ(loader.TaskState.GetMaximum(), 11 + 2 * 8 + (verifyAll ? 2 : 1) * 24);
  EXPECT_EQ(loader.TaskState.GetPosition(), loader.TaskState.GetMaximum());

  // The identifier and version, erase 0..10, NBoot written and read back, then EBoot (read
  // back with VerifyAll); frame numbers from 0, one apiece.
  std::vector<std::pair<int, int>> expected = {{0x7A, -1}, {0xAF, -1}};
  Append(expected, 0x35, 0, 11);
  Append(expected, 0x31, 0, 8);
  Append(expected, 0x33, 0, 8);
  Append(expected, 0x31, 256, 24);
  if (verifyAll) Append(expected, 0x33, 256, 24);
  auto frames = sim.Frames(kJtagPort);
  EXPECT_EQ(Commands(frames), expected);
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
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

INSTANTIATE_TEST_SUITE_P(VerifyAll, LoaderSimVerify, ::testing::Bool());

// A device whose flash does not keep one written block: the read-back finds it wherever it
// lies, and with VerifyAll off only NBoot's is looked at (the run of today).
struct TCorruptCase {
  const char* Name;
  bool Power;
  int Block;       // the flash block that does not keep its data
  bool VerifyAll;
  bool Success;
  int32_t Position;
};

class LoaderSimCorrupt : public LoaderSimTest, public ::testing::WithParamInterface<TCorruptCase> {};

TEST_P(LoaderSimCorrupt, EndsWithTheVerifyFailureOnlyWhereTheBlockIsReadBack) {
  const TCorruptCase& c = GetParam();
  const int port = c.Power ? kPwrPort : kJtagPort;
  TJobsSim sim({c.Power ? "--power" : "--jtag", std::to_string(port), "--baud",
                std::to_string(port) + "=" + (c.Power ? "38400" : "115200"), "--fault",
                std::to_string(port) + "=corrupt:" + std::to_string(c.Block)});
  TTaskState* state;
  if (c.Power) {
    auto params = PwrParams(sim.WriteFile("QvPwr.bin", Pattern(1024, 3)));  // 8 blocks
    params.Verify = c.VerifyAll;
    RunToEnd(GetPwrLoader(), params);
    state = &GetPwrLoader().TaskState;
  } else {
    auto params = JtagParams(sim.WriteFile("NBoot.bin", Pattern(1024, 3)), sim.WriteFile("EBoot.nb0", Pattern(1024, 4)));
    params.VerifyAll = c.VerifyAll;
    RunToEnd(GetJTAGLoader(), params);
    state = &GetJTAGLoader().TaskState;
  }
  EXPECT_TRUE(state->GetFinished());
  EXPECT_EQ(state->GetSuccess(), c.Success) << state->GetMessage();
  EXPECT_EQ(state->GetMessage(), c.Success ? "Запись выполнена успешно" : "Проверка данных не прошла");
  EXPECT_EQ(state->GetPosition(), c.Position);
  if (!c.Success) {
    // Nothing is written after a failed read-back.
    auto frames = sim.Frames(port);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().Command, 0x33);
    EXPECT_EQ(frames.back().Block, c.Block);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoaderSimCorrupt,
    ::testing::Values(
        // NBoot's last block: every NBoot block written, EBoot never
        TCorruptCase{"NBoot", false, 7, true, false, 11 + 8 + 7},
        TCorruptCase{"NBootWithoutVerifyAll", false, 7, false, false, 11 + 8 + 7},
        // EBoot's fifth block (flash block 260): all of EBoot written, then read back
        TCorruptCase{"EBoot", false, 260, true, false, 11 + 16 + 8 + 4},
        TCorruptCase{"EBootWithoutVerifyAll", false, 260, false, true, 11 + 16 + 8},
        TCorruptCase{"PowerBoard", true, 1, true, false, 8 + 1},
        TCorruptCase{"PowerBoardWithoutVerifyAll", true, 1, false, true, 8}),
    [](const ::testing::TestParamInfo<TCorruptCase>& info) { return std::string(info.param.Name); });

// The boot ROM and the power board on one bench, each loader pointed at the other's port
// first: both refuse after one question, before any erase or write, and then write their
// own device; neither flash holds anything of the other's image.
TEST_F(LoaderSimTest, OnABenchWithBothDevicesEachWriteRefusesTheOtherDevice) {
  TJobsSim sim({"--jtag", "2", "--baud", "2=115200", "--power", "3"}, {kJtagPort, kPwrPort});
  const std::string nboot = Pattern(1000, 1), eboot = Pattern(600, 2), image = Pattern(700, 3);
  auto jtag = JtagParams(sim.WriteFile("NBoot.bin", nboot), sim.WriteFile("EBoot.nb0", eboot));
  auto power = PwrParams(sim.WriteFile("QvPwr.bin", image));

  jtag.PortNumber = kPwrPort;
  jtag.BaudRate = 38400;
  RunToEnd(GetJTAGLoader(), jtag);
  EXPECT_FALSE(GetJTAGLoader().TaskState.GetSuccess());
  EXPECT_EQ(GetJTAGLoader().TaskState.GetMessage(),
            std::string("Устройство на COM3 не отвечает как загрузчик терминала (3, ") + ResultCodeText(3) + ")");
  power.PortNumber = kJtagPort;
  power.BaudRate = 115200;
  RunToEnd(GetPwrLoader(), power);
  EXPECT_FALSE(GetPwrLoader().TaskState.GetSuccess());
  EXPECT_EQ(GetPwrLoader().TaskState.GetMessage(), "На COM2 загрузчик терминала, не плата питания (Device ID: 0x4B560007h)");
  // One question each, nothing else.
  EXPECT_EQ(Commands(sim.Frames(kPwrPort)), (std::vector<std::pair<int, int>>{{0x7A, -1}}));
  EXPECT_EQ(Commands(sim.Frames(kJtagPort)), (std::vector<std::pair<int, int>>{{0x7A, -1}}));

  RunToEnd(GetJTAGLoader(), JtagParams(jtag.NBootFileName, jtag.EBootFileName));
  EXPECT_TRUE(GetJTAGLoader().TaskState.GetSuccess()) << GetJTAGLoader().TaskState.GetMessage();
  RunToEnd(GetPwrLoader(), PwrParams(power.FileName));
  EXPECT_TRUE(GetPwrLoader().TaskState.GetSuccess()) << GetPwrLoader().TaskState.GetMessage();

  const std::string rom = sim.StopAndReadFlash(kJtagPort), board = sim.StopAndReadFlash(kPwrPort);
  EXPECT_EQ(rom.substr(0, 1024), Padded(nboot, 512));
  EXPECT_EQ(rom.substr(0x8000, 1024), Padded(eboot, 512));
  EXPECT_EQ(board.substr(0, 768), Padded(image, 256));
  EXPECT_EQ(board.substr(768), std::string(board.size() - 768, '\xFF'));
}

// The identifier's exchange spoiled on the line one way or the other, the power-board write
// pointed at the boot ROM: a spoiled exchange is no sign of the board (which answers with an
// error code or not at all), so nothing is written over the boot loader; the boot-loader
// write is told the line, not another device. A board that stays silent to the question is
// written.
struct TSpoiledIdCase {
  const char* Name;
  bool BootLoaderWrite;             // else the power-board write
  std::vector<std::string> Faults;  // of the device on the write's port
  bool Board;                       // the power board on that port, else the boot ROM
  const char* Message;              // the final message starts so
};

class LoaderSimSpoiledId : public LoaderSimTest, public ::testing::WithParamInterface<TSpoiledIdCase> {};

TEST_P(LoaderSimSpoiledId, NothingIsWrittenAfterASpoiledIdentifier) {
  const TSpoiledIdCase& c = GetParam();
  const int port = c.Board ? kPwrPort : kJtagPort;
  std::vector<std::string> args{c.Board ? "--power" : "--jtag", std::to_string(port), "--baud",
                                std::to_string(port) + "=38400"};
  for (const std::string& f : c.Faults) args.insert(args.end(), {"--fault", std::to_string(port) + "=" + f});
  TJobsSim sim(args, {port});
  const std::string image = Pattern(500, 4);
  TTaskState* state;
  TPwrLoader power;
  TJTAGLoader jtag;
  if (c.BootLoaderWrite) {
    auto params = JtagParams(sim.WriteFile("NBoot.bin", image), sim.WriteFile("EBoot.nb0", image), 300);
    params.PortNumber = port;
    params.BaudRate = 38400;
    RunToEnd(jtag, params);
    state = &jtag.TaskState;
  } else {
    auto params = PwrParams(sim.WriteFile("QvPwr.bin", image), 300);
    params.PortNumber = port;
    RunToEnd(power, params);
    state = &power.TaskState;
  }
  EXPECT_EQ(state->GetMessage().rfind(c.Message, 0), 0u) << state->GetMessage();
  EXPECT_EQ(state->GetSuccess(), c.Board);
  const auto frames = sim.Frames(port);
  const std::string flash = sim.StopAndReadFlash(port);
  if (c.Board) {
    EXPECT_EQ(flash.substr(0, 512), Padded(image, 256));
    return;
  }
  for (const TFrame& f : frames)  // the questions as the device read them
    EXPECT_TRUE(f.Command != 0x31 && f.Command != 0x35 && f.Command != 0x37) << "a command after the refused question";
  EXPECT_EQ(flash.substr(0, 0x10000), std::string(0x10000, '\xFF'));
}

const char* const kSpoiled = "Ответ устройства на COM2 искажен";

INSTANTIATE_TEST_SUITE_P(
    Cases, LoaderSimSpoiledId,
    ::testing::Values(
        TSpoiledIdCase{"AnswerCrc1", false, {"crc1:1"}, false, "Ответ устройства на COM2 искажен (Неверный код CRC1)"},
        TSpoiledIdCase{"AnswerCrc2", false, {"crc2:1"}, false, "Ответ устройства на COM2 искажен (Неверный код CRC2)"},
        // the result byte inverted, and the second header byte doubled (the frame shifted)
        TSpoiledIdCase{"AnswerResultFlipped", false, {"out-flip:1:5"}, false, kSpoiled},
        TSpoiledIdCase{"AnswerByteDoubled", false, {"out-dup:1:2"}, false, kSpoiled},
        // the question's code byte inverted: the device names the code it read
        TSpoiledIdCase{"QuestionCodeFlipped", false, {"in-flip:1:4"}, false,
                       "Ответ устройства на COM2 искажен (Неверный код ответа)"},
        // the question's check byte inverted: the device's own CRC error
        TSpoiledIdCase{"QuestionCheckFlipped", false, {"in-flip:1:5"}, false, "Ответ устройства на COM2 искажен (104, "},
        TSpoiledIdCase{"AnswerNamesAnotherCode", false, {"badcode:1"}, false, kSpoiled},
        TSpoiledIdCase{"SilentBoard", false, {"silence:1", "silence:2", "silence:3"}, true, "Запись выполнена успешно"},
        // the boot-loader write: the identifier's answer, then the version's
        TSpoiledIdCase{"BootLoaderIdentifier", true, {"crc1:1"}, false,
                       "Ответ устройства на COM2 искажен (Неверный код CRC1): не ясно, загрузчик ли это терминала"},
        TSpoiledIdCase{"BootLoaderVersion", true, {"out-flip:2:40"}, false, kSpoiled}),
    [](const ::testing::TestParamInfo<TSpoiledIdCase>& info) { return std::string(info.param.Name); });

// Every answer comes after its time-out (230 ms for 150): each command's first answer is
// taken by its retry, and the retry's answer, coming while the next command waits, is
// dropped by its frame number. Paired with the next command, it would pass an erase, give
// a read the previous block, or fail on the code of another command.
TEST_F(LoaderSimTest, AnswersLateForTheirTimeOutAreNeverPairedWithTheNextCommand) {
  for (bool power : {false, true}) {
    SCOPED_TRACE(power ? "power board" : "boot ROM");
    const int port = power ? kPwrPort : kJtagPort;
    TJobsSim sim({power ? "--power" : "--jtag", std::to_string(port), "--baud",
                  std::to_string(port) + "=" + (power ? "38400" : "115200"), "--fault",
                  std::to_string(port) + "=delay:230"},
                 {port});
    const std::string nboot = Pattern(300, 1), eboot = Pattern(200, 2), image = Pattern(200, 3);
    TLogCapture log;
    TTaskState* state;
    size_t commands;
    if (power) {
      RunToEnd(GetPwrLoader(), PwrParams(sim.WriteFile("QvPwr.bin", image), 150));
      state = &GetPwrLoader().TaskState;
      commands = 1 + 2 + 2;
    } else {
      RunToEnd(GetJTAGLoader(), JtagParams(sim.WriteFile("NBoot.bin", nboot), sim.WriteFile("EBoot.nb0", eboot), 150));
      state = &GetJTAGLoader().TaskState;
      commands = 2 + 11 + 4 * 4;
    }
    EXPECT_TRUE(state->GetSuccess()) << state->GetMessage();
    // Each command twice under its own number, none a third time: fn 0,0,1,1,2,2...
    auto frames = sim.Frames(port);
    ASSERT_EQ(frames.size(), 2 * commands);
    for (size_t i = 0; i < frames.size(); ++i)
      EXPECT_EQ(frames[i].FrameNumber, (frames[0].FrameNumber + static_cast<int>(i / 2)) % 256) << i;
    // Those that come before the next command goes are purged; the others are dropped.
    EXPECT_GE(log.Count("пропущен: ожидается ответ на кадр"), 1);

    std::string flash = sim.StopAndReadFlash(port);
    if (power) {
      EXPECT_EQ(flash.substr(0, 256), Padded(image, 256));
    } else {
      EXPECT_EQ(flash.substr(0, 512), Padded(nboot, 512));
      EXPECT_EQ(flash.substr(0x8000, 512), Padded(eboot, 512));
    }
  }
}

// A slow board on a slow line: each answer 420 ms after the command's last byte, within the
// 500 ms time-out, while a block's command itself takes 144 ms on the wire at 9600. The
// time-out runs from that last byte: counted from the write's start, no write had an answer.
TEST_F(LoaderSimTest, AnAnswerWithinTheTimeOutOfTheCommandsLastByteIsTaken) {
  TJobsSim sim({"--power", "3", "--baud", "3=9600", "--pace", "--fault", "3=delay:420"}, {kPwrPort});
  const std::string image = Pattern(256, 5);
  auto params = PwrParams(sim.WriteFile("QvPwr.bin", image), 500);
  params.BaudRate = 9600;
  params.MaxRepeatCount = 1;
  TPwrLoader loader;
  RunToEnd(loader, params);
  EXPECT_TRUE(loader.TaskState.GetSuccess()) << loader.TaskState.GetMessage();
  EXPECT_EQ(sim.Frames(kPwrPort).size(), 1u + 2 + 2) << "each command once";
  EXPECT_EQ(sim.StopAndReadFlash(kPwrPort).substr(0, 256), image);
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
  EXPECT_EQ(loader.TaskState.GetMaximum(), 4 + 4);
  RunToEnd(loader, params);
  EXPECT_TRUE(loader.TaskState.GetSuccess());

  // Each run: the identifier (which the board does not answer), 4 blocks written, 4 read back.
  std::vector<std::pair<int, int>> run = {{0x7A, -1}};
  Append(run, 0x31, 0, 4);
  Append(run, 0x33, 0, 4);
  std::vector<std::pair<int, int>> expected = run;
  expected.insert(expected.end(), run.begin(), run.end());
  auto frames = sim.Frames(kPwrPort);
  EXPECT_EQ(Commands(frames), expected);
  for (size_t i = 0; i < frames.size(); ++i)  // no counter reset between the runs
    EXPECT_EQ(frames[i].FrameNumber, (frames[0].FrameNumber + static_cast<int>(i)) % 256);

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
  bool Changed;      // an erase or write has gone out (the page and the CLI then say the boot ROM is erased)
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
  EXPECT_EQ(state->GetDeviceChanged(), c.Changed);
  EXPECT_TRUE(PortIsFree(port));
  // The blocks before the stop were written and stay so; nothing went out after it.
  EXPECT_EQ(static_cast<int>(sim.Frames(port).size()), c.SilentAnswer);
}

// The boot ROM's answers: 1 and 2 the identifier and version, 3..13 the erase, 14.. NBoot's
// blocks, 22.. their read-back; the board's: 1 the identifier, 2.. the blocks.
INSTANTIATE_TEST_SUITE_P(Cases, LoaderSimStop,
                         ::testing::Values(TStopCase{"DuringTheDeviceCheck", false, 2, 0, "Проверка устройства", false},
                                           // no erase answered yet, but the device may be erasing
                                           TStopCase{"DuringTheFirstErase", false, 3, 0, "Стирание памяти", true},
                                           TStopCase{"DuringTheErase", false, 6, 3, "Стирание памяти", true},
                                           TStopCase{"DuringAWrite", false, 16, 13, "Запись файла NBoot.bin", true},
                                           TStopCase{"DuringAReadBack", false, 24, 21, "Проверка файла NBoot.bin", true},
                                           TStopCase{"DuringAPowerBoardWrite", true, 4, 2, "Запись файла QvPwr.bin", true}),
                         [](const ::testing::TestParamInfo<TStopCase>& info) { return std::string(info.param.Name); });

// --write-baud: the device is switched to the faster rate after the connection check and
// back at the end however the run ends; the flash is exact and the device answers at its own
// rate afterwards.
struct TWriteSpeedCase {
  const char* Name;
  bool Power;
  std::string Fault;   // of the device, "" for none
  int StopAtPosition;  // stop once the run is there (its next answer silent); -1: no stop
  const char* Message;
  int32_t WriteBaud = 115200;
  bool Pace = false;  // bytes take their wire time
};

class LoaderSimWriteSpeed : public LoaderSimTest, public ::testing::WithParamInterface<TWriteSpeedCase> {};

TEST_P(LoaderSimWriteSpeed, SwitchesUpAfterTheCheckAndBackAtTheEnd) {
  const TWriteSpeedCase& c = GetParam();
  TLogCapture log;
  const int port = c.Power ? kPwrPort : kJtagPort;
  const int32_t own = c.Power ? 38400 : 9600;
  std::vector<std::string> args{c.Power ? "--power" : "--jtag", std::to_string(port)};
  if (c.Pace) args.push_back("--pace");
  if (!c.Fault.empty()) args.insert(args.end(), {"--fault", std::to_string(port) + "=" + c.Fault});
  TJobsSim sim(args, {port});
  const std::string image = Pattern(c.Power ? 1000 : 2000, 11), eboot = Pattern(700, 12);
  TTaskState* state;
  std::function<void()> stop;
  int completed = 0;
  TJTAGLoader jtag;  // loaders of its own, as vorlink-cli makes them
  TPwrLoader power;
  if (c.Power) {
    auto params = PwrParams(sim.WriteFile("QvPwr.bin", image), 4000);
    params.BaudRate = own;
    params.WriteBaudRate = c.WriteBaud;
    power.OnCompleted = [&](TPwrLoader*) { ++completed; };
    power.Start(params);
    state = &power.TaskState;
    stop = [&] { power.Stop(); };
  } else {
    auto params = JtagParams(sim.WriteFile("NBoot.bin", image), sim.WriteFile("EBoot.nb0", eboot), 4000);
    params.BaudRate = own;
    params.WriteBaudRate = c.WriteBaud;
    jtag.OnCompleted = [&](TJTAGLoader*) { ++completed; };
    jtag.Start(params);
    state = &jtag.TaskState;
    stop = [&] { jtag.Stop(); };
  }
  if (c.StopAtPosition >= 0) {
    ASSERT_TRUE(DrainUntil([&] { return state->GetPosition() == c.StopAtPosition; }, 10000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int64_t start = NowMs();
    stop();
    EXPECT_LT(NowMs() - start, 1000);
  }
  ASSERT_TRUE(DrainUntil([&] { return completed == 1; }, 30000));
  EXPECT_EQ(state->GetMessage().rfind(c.Message, 0), 0u) << state->GetMessage();

  // The device's check at its own rate, the switch to the write rate and, last, the way
  // back to its own rate (indexes of 2400 ... 115200: 0 ... 6).
  const std::vector<TFrame> frames = sim.Frames(port);
  size_t up = 0;
  while (up < frames.size() && frames[up].Command != 0x37) ++up;
  ASSERT_LT(up + 1, frames.size());
  ASSERT_GE(up, 1u) << "no check before the switch";
  for (size_t i = 0; i < up; ++i) EXPECT_TRUE(frames[i].Command == 0x7A || frames[i].Command == 0xAF) << i;
  EXPECT_EQ(frames[up].Block & 0xFF, c.WriteBaud == 2400 ? 0 : 6);
  EXPECT_EQ(frames.back().Command, 0x37);
  EXPECT_EQ(frames.back().Block & 0xFF, c.Power ? 4 : 2);
  EXPECT_TRUE(PortIsFree(port));
  // The device's answer to the way back came too: nothing cut it short.
  EXPECT_EQ(log.Count(Format("Скорость связи возвращена: %d", own)), 1) << log.Text();

  TJTAGDevice probe;
  probe.SetPortNumber(port);
  probe.SetBaudRate(own);
  probe.SetTimeout(1000);
  EXPECT_NO_THROW(probe.CheckConnection()) << "the device no longer answers at " << own;
  probe.Disconnect();
  if (std::string(c.Message) == "Запись выполнена успешно") {
    const std::string flash = sim.StopAndReadFlash(port);
    EXPECT_EQ(flash.substr(0, c.Power ? 1024 : 2048), Padded(image, c.Power ? 256 : 512));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoaderSimWriteSpeed,
    ::testing::Values(TWriteSpeedCase{"BootRom", false, "", -1, "Запись выполнена успешно"},
                      TWriteSpeedCase{"PowerBoard", true, "", -1, "Запись выполнена успешно"},
                      TWriteSpeedCase{"AfterAFailure", false, "result:0x31:5", -1, "5, Невозможно задать дозу"},
                      // The device switches, but its answer to the switch is lost or spoiled.
                      TWriteSpeedCase{"AnswerToTheSwitchLost", false, "drop:3", -1, "Нет связи"},
                      TWriteSpeedCase{"AnswerToTheSwitchSpoiled", true, "crc1:2", -1, "Неверный код CRC1"},
                      // Answers 1 to 3: the identifier, the version and the switch; the third
                      // erase stays unanswered.
                      TWriteSpeedCase{"AfterAStop", false, "silence:6", 2, "Операция отменена"},
                      // The way back takes its wire time (some 70 ms at 2400): the stop must
                      // not cancel it.
                      TWriteSpeedCase{"AfterAStopOnASlowLine", false, "silence:6", 2, "Операция отменена", 2400, true}),
    [](const ::testing::TestParamInfo<TWriteSpeedCase>& info) { return std::string(info.param.Name); });

TEST_F(LoaderSimTest, AWriteRateTheDeviceLacksIsRefusedBeforeAnythingIsSent) {
  TJobsSim sim({"--jtag", "2"});
  TJTAGLoader loader;
  auto params = JtagParams(sim.WriteFile("NBoot.bin", Pattern(512, 1)), sim.WriteFile("EBoot.nb0", Pattern(512, 2)));
  params.BaudRate = 9600;
  params.WriteBaudRate = 12345;
  RunToEnd(loader, params);
  EXPECT_EQ(loader.TaskState.GetMessage(), "Скорость 12345 не поддерживается");
  EXPECT_TRUE(sim.Frames(2).empty());
}

}  // namespace
