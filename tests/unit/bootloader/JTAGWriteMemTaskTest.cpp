// TJTAGWriteMemTask against the scripted device: the order of the calls, the steps, the
// phase texts, the flash it leaves, and how each failure ends the run.

#include <gtest/gtest.h>

#include <stdexcept>

#include "bootloader/DeviceKind.h"
#include "bootloader/JTAGWriteMemTask.h"
#include "bootloader/untError.h"
#include "comm/MainThreadQueue.h"
#include "support/FakeDevice.h"

namespace {

using jobstest::TFakeDevice;

// Bytes step by 7 modulo 256, so a 128-byte block differs from the next one in every byte: 128 * 7
// = 896, which is 128 modulo 256. Neighbouring blocks written in the wrong order would show in the
// flash.
std::string Pattern(size_t length, char seed) {
  std::string data(length, '\0');
  for (size_t i = 0; i < length; ++i) data[i] = static_cast<char>(seed + i * 7);
  return data;
}

// The path serves as a name only: the data is handed over in memory and no such file need exist.
TDataBlockRec Image(const std::string& path, int32_t address, const std::string& data, bool verify) {
  TDataBlockRec rec;
  rec.FileName = path;
  rec.Address = address;
  rec.Data = data;
  rec.Verify = verify;
  return rec;
}

// CheckDevice keeps its default, with which the run sends no identifying commands. A page of 512
// bytes is 4 blocks of 128.
TJTAGWriteMemTaskParamsRec Params(bool erase = true) {
  TJTAGWriteMemTaskParamsRec p;
  p.PortNumber = 5;
  p.BaudRate = 115200;
  p.Timeout = 300;
  p.MaxRepeatCount = 2;
  p.Erase = erase;
  p.PageSize = 512;
  return p;
}

std::vector<std::string> Numbered(const std::string& call, int first, int count) {
  std::vector<std::string> calls;
  for (int i = 0; i < count; ++i) calls.push_back(call + " " + std::to_string(first + i));
  return calls;
}

// Device is held here as well as in the task, so its record can be read after the run. NBoot's
// 1000 bytes take up 2 pages, EBoot's 130 bytes one.
struct JTAGWriteMemTaskTest : ::testing::Test {
  std::shared_ptr<TFakeDevice> Device = std::make_shared<TFakeDevice>();
  TTaskState State;
  TDataBlocks Blocks;
  const std::string NBoot = Pattern(1000, 1);  // 8 blocks
  const std::string EBoot = Pattern(130, 50);  // 4 blocks

  void AddLoaderImages() {
    Blocks.Add(Image("/images/7/NBoot.bin", 0, NBoot, true));
    // Backslashes, where NBoot has slashes: the phase text must show the bare file name for both.
    Blocks.Add(Image("C:\\images\\7\\EBoot.nb0", 0x8000, EBoot, false));
  }
  void Run(const TJTAGWriteMemTaskParamsRec& params) {
    Device->Watch = &State;
    TJTAGWriteMemTask task(Blocks, Device, params);
    task.Run(State);
  }
};

TEST_F(JTAGWriteMemTaskTest, ConfiguresErasesWritesVerifiesAndClosesInThatOrder) {
  AddLoaderImages();
  Run(Params());

  std::vector<std::string> expected = {"SetTimeout 300",      "SetPageSize 512",       "SetMaxRepeatCount 2",
                                       "SetPortNumber 5",     "SetBaudRate 115200",    "ResetCounters"};
  // The erase covers blocks 0 to 10 whatever the images are, and NBoot is read back before EBoot
  // is written. EBoot begins at 0x8000 / 128 = block 256.
  for (auto part : {Numbered("EraseBlock", 0, 11), Numbered("WriteBlock", 0, 8), Numbered("ReadBlock", 0, 8),
                    Numbered("WriteBlock", 256, 4)})
    expected.insert(expected.end(), part.begin(), part.end());
  expected.push_back("Disconnect");
  EXPECT_EQ(Device->Calls(), expected);

  // What the page shows while each command runs.
  std::vector<std::string> messages(11, "Стирание памяти");
  messages.insert(messages.end(), 8, "Запись файла NBoot.bin");
  messages.insert(messages.end(), 8, "Проверка файла NBoot.bin");
  messages.insert(messages.end(), 4, "Запись файла EBoot.nb0");
  EXPECT_EQ(Device->Messages(), messages);

  EXPECT_EQ(State.GetMaximum(), 11 + 2 * 8 + 4);
  EXPECT_EQ(State.GetPosition(), State.GetMaximum());
  EXPECT_TRUE(State.GetSuccess());
  EXPECT_EQ(State.GetMessage(), "Запись выполнена успешно");

  // Each image padded with 0xFF to whole pages, from its address on.
  auto flash = Device->Flash();
  std::string nboot, eboot;
  for (int i = 0; i < 8; ++i) nboot += flash[i];
  for (int i = 256; i < 260; ++i) eboot += flash[i];
  // 1000 + 24 = 1024 bytes are 8 blocks; 130 + 382 = 512 are 4.
  EXPECT_EQ(nboot, NBoot + std::string(24, '\xFF'));
  EXPECT_EQ(eboot, EBoot + std::string(382, '\xFF'));
}

TEST_F(JTAGWriteMemTaskTest, TheDeviceCheckComesFirstAndRefusesAllButTheBootRom) {
  AddLoaderImages();
  TJTAGWriteMemTaskParamsRec params = Params();
  params.CheckDevice = RequireBootRom;
  Run(params);
  EXPECT_TRUE(State.GetSuccess()) << State.GetMessage();
  auto calls = Device->Calls();
  ASSERT_GE(calls.size(), 9u);
  // The six configuration calls come first, hence the offset.
  EXPECT_EQ(std::vector<std::string>(calls.begin() + 6, calls.begin() + 9),
            (std::vector<std::string>{"ReadDeviceID", "ReadVersion", "EraseBlock 0"}));
  EXPECT_EQ(Device->Messages().front(), "Проверка устройства");

  // The power board's loader answers neither: nothing is erased or written.
  Device = std::make_shared<TFakeDevice>();
  Device->AnswersAsBootRom = false;
  // State still holds the finished first run, position at its maximum, so the checks below also
  // show that a run starts it afresh.
  Run(params);
  EXPECT_FALSE(State.GetSuccess());
  EXPECT_EQ(State.GetMessage(),
            "Устройство на COM5 не отвечает как загрузчик терминала (3, Команда не поддерживается в данной реализации "
            "КУ ТРК)");
  EXPECT_EQ(State.GetPosition(), 0);
  EXPECT_EQ(Device->Calls().back(), "Disconnect");
  EXPECT_TRUE(Device->Calls("EraseBlock").empty());
  EXPECT_TRUE(Device->Calls("WriteBlock").empty());
}

struct TStepCase {
  bool Erase;
  std::vector<std::pair<size_t, bool>> Images;  // length, verify
  int32_t Steps;
};

// WithParamInterface rather than TestWithParam, as the fixture already derives from
// ::testing::Test and a second such base would be ambiguous.
class JTAGWriteMemTaskSteps : public JTAGWriteMemTaskTest, public ::testing::WithParamInterface<TStepCase> {};

TEST_P(JTAGWriteMemTaskSteps, CountsEraseWriteAndVerifySteps) {
  const TStepCase& c = GetParam();
  int32_t address = 0;
  for (auto [length, verify] : c.Images) {
    Blocks.Add(Image("img", address, std::string(length, 'x'), verify));
    address += 0x8000;
  }
  Run(Params(c.Erase));
  EXPECT_TRUE(State.GetSuccess()) << State.GetMessage();
  EXPECT_EQ(State.GetMaximum(), c.Steps);
  EXPECT_EQ(State.GetPosition(), c.Steps);
  // A step is one block command: configuration and Disconnect do not move the progress.
  EXPECT_EQ(static_cast<int32_t>(Device->Calls("EraseBlock").size() + Device->Calls("WriteBlock").size() +
                                 Device->Calls("ReadBlock").size()),
            c.Steps);
}

// Lengths round up to whole pages: 513 bytes need 5 blocks, which makes 2 pages or 8 blocks.
// Verifying doubles an image's share, as each block written is read once more.
INSTANTIATE_TEST_SUITE_P(Cases, JTAGWriteMemTaskSteps,
                         ::testing::Values(
                             // empty images cost nothing but the erase
                             TStepCase{true, {{0, true}, {0, false}}, 11},
                             // one byte is a whole page: 4 writes and 4 reads of mostly 0xFF
                             TStepCase{true, {{1, true}}, 11 + 4 + 4},
                             // without erase and verify: the block counts alone
                             TStepCase{false, {{512, false}, {513, false}}, 4 + 8},
                             TStepCase{false, {{1, true}, {0, false}}, 8}));

// A case fails in one of two ways: FailingCall names the command at which Raise is called, or
// CorruptBlock names a block. An empty FailingCall matches no command, and CorruptBlock -1 no
// block.
struct TFailureCase {
  const char* Name;
  std::string FailingCall;       // the command that raises
  std::function<void()> Raise;   // what it raises
  int32_t CorruptBlock;          // or: the block that reads back wrong
  std::string Message;
  // The failing command itself is not counted: WriteBlock 2 fails after 11 erases and the writes
  // of blocks 0 and 1, so at 13.
  int32_t Position;              // steps done when the run ended
  std::string LastCommand;       // the last command sent
};

class JTAGWriteMemTaskFailure : public JTAGWriteMemTaskTest, public ::testing::WithParamInterface<TFailureCase> {};

TEST_P(JTAGWriteMemTaskFailure, EndsTheRunThereWithTheErrorAndClosesTheLine) {
  const TFailureCase& c = GetParam();
  AddLoaderImages();
  Device->CorruptBlock = c.CorruptBlock;
  Device->OnCommand = [&](TFakeDevice&, const std::string& call) {
    if (call == c.FailingCall) c.Raise();
  };
  Run(Params());
  EXPECT_TRUE(State.GetFinished());
  EXPECT_FALSE(State.GetSuccess());
  EXPECT_EQ(State.GetMessage(), c.Message);
  EXPECT_EQ(State.GetPosition(), c.Position);
  auto calls = Device->Calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls.back(), "Disconnect");
  // The failing command stands right before Disconnect, so the run did not go on to another block.
  EXPECT_EQ(calls[calls.size() - 2], c.LastCommand);
}

// The last argument names each test after its case, so a Name must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, JTAGWriteMemTaskFailure,
    ::testing::Values(
        TFailureCase{"NoContactDuringErase", "EraseBlock 3", [] { RaiseDriverError(kErrNoContact); }, -1,
                     "Нет связи", 3, "EraseBlock 3"},
        TFailureCase{"ResultCodeDuringWrite", "WriteBlock 2", [] { throw EDriverError(5, "5, текст"); }, -1,
                     "5, текст", 11 + 2, "WriteBlock 2"},
        TFailureCase{"ForeignException", "ReadBlock 1", [] { throw std::runtime_error("сбой"); }, -1, "сбой",
                     11 + 8 + 1, "ReadBlock 1"},
        // every NBoot block is written before the last one fails its read-back; EBoot is not
        TFailureCase{"MismatchInTheLastVerifiedBlock", "", [] {}, 7, "Проверка данных не прошла", 11 + 8 + 7,
                     "ReadBlock 7"}),
    [](const ::testing::TestParamInfo<TFailureCase>& info) { return std::string(info.param.Name); });

TEST_F(JTAGWriteMemTaskTest, StopDuringTheEraseWritesNoBlock) {
  GetMainThreadQueue().SetMainThread(std::this_thread::get_id());
  AddLoaderImages();
  // Holds the worker inside the fifth erase until it is cancelled, so Stop meets a run that is
  // surely under way.
  Device->OnCommand = [](TFakeDevice& d, const std::string& call) {
    if (call == "EraseBlock 4") d.BlockUntilCancelled();
  };
  TJTAGWriteMemTask task(Blocks, Device, Params());
  // Declared after the task, so it is destroyed first and does not outlive the task it is given.
  TWorkThread runner(State, Device);
  runner.Start(&task);
  ASSERT_TRUE(Device->WaitBlocked(5000));
  runner.Stop();
  EXPECT_EQ(State.GetMessage(), "Операция отменена");
  // Blocks 0 to 3 were erased; the interrupted one does not count.
  EXPECT_EQ(State.GetPosition(), 4);
  EXPECT_TRUE(Device->Calls("WriteBlock").empty());
  EXPECT_EQ(Device->Calls().back(), "Disconnect");
}

}  // namespace
