// TPwrWriteFlashTask against the scripted device: the device checked first, no counter
// reset, no erase, the read-back, 256-byte rounding, the zero-block-size guard, and the
// file read and judged on the worker.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "power/PwrWriteFlashTask.h"
#include "support/TestEnv.h"
#include "support/FakeDevice.h"

namespace {

using jobstest::TFakeDevice;

// A file with the given bytes in a temporary folder of its own. Folder must stay declared before
// Path, because members are initialised in that order and Path is built from it. The file is
// written in the constructor's body, when both are ready.
class TTempFile {
 public:
  explicit TTempFile(const std::string& content) { std::ofstream(Path, std::ios::binary) << content; }
  testenv::TTempFolder Folder{"vorlink-pwr-"};
  std::string Path = Folder.Path + "/image.bin";
};

struct PwrWriteFlashTaskTest : ::testing::Test {
  // The task refuses a device that answers with the boot ROM's identifier, so the tests start from
  // one that does not.
  PwrWriteFlashTaskTest() { Device->AnswersAsBootRom = false; }

  std::shared_ptr<TFakeDevice> Device = std::make_shared<TFakeDevice>();
  TTaskState State;

  void Run(const std::string& file, int32_t pageSize = 256, bool verify = true) {
    TPwrWriteFlashTaskParamsRec params;
    params.FileName = file;
    params.PortNumber = 4;
    params.BaudRate = 38400;
    params.Timeout = 500;
    params.MaxRepeatCount = 3;
    params.PageSize = pageSize;
    params.Verify = verify;
    Device->Watch = &State;
    TPwrWriteFlashTask task(params, Device);
    // Runs on the test's own thread, so State and the device's record are complete when this
    // returns.
    task.Run(State);
  }
};

// A file length and the number of 128-byte blocks the task has to write for it.
struct TSizeCase {
  size_t Length;
  int32_t Blocks;
};

class PwrWriteFlashTaskSizes : public PwrWriteFlashTaskTest, public ::testing::WithParamInterface<TSizeCase> {};

TEST_P(PwrWriteFlashTaskSizes, WritesWholePagesFromBlockZeroPaddedWithFF) {
  const TSizeCase& c = GetParam();
  std::string data(c.Length, '\0');
  // The values repeat only after 256 bytes, so neighbouring blocks differ: block 0 starts with 1
  // and block 1 with 129. Swapped neighbours would show in the comparison.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 13 + 1);
  TTempFile file(data);
  Run(file.Path);

  EXPECT_TRUE(State.GetSuccess()) << State.GetMessage();
  EXPECT_EQ(State.GetMessage(), "Запись выполнена успешно");
  EXPECT_EQ(State.GetMaximum(), 2 * c.Blocks);  // written and read back
  EXPECT_EQ(State.GetPosition(), 2 * c.Blocks);
  auto flash = Device->Flash();
  ASSERT_EQ(static_cast<int32_t>(flash.size()), c.Blocks);
  std::string written;
  for (int32_t i = 0; i < c.Blocks; ++i) written += flash.at(i);
  // The rest of the last page is filled with 0xFF: for 257 bytes there are 4 blocks, 512 bytes, of
  // which 255 are padding.
  EXPECT_EQ(written, data + std::string(static_cast<size_t>(c.Blocks) * 128 - data.size(), '\xFF'));
}

// One byte still takes a whole page of 256 bytes, two blocks. 256 bytes fill it exactly and add no
// empty page, and 257 bytes open a second one.
INSTANTIATE_TEST_SUITE_P(Cases, PwrWriteFlashTaskSizes,
                         ::testing::Values(TSizeCase{1, 2}, TSizeCase{256, 2}, TSizeCase{257, 4}));

TEST_F(PwrWriteFlashTaskTest, ChecksTheDeviceWritesAndReadsBackWithoutResettingCountersOrErasing) {
  for (bool verify : {true, false}) {
    SCOPED_TRACE(verify);
    // A fresh device, so calls of the first pass are not counted again. The fixture's constructor
    // set up only the first device, so the setting is repeated on the next line.
    Device = std::make_shared<TFakeDevice>();
    Device->AnswersAsBootRom = false;
    TTempFile file(std::string(300, 'p'));
    Run(file.Path, 256, verify);
    // The whole list is compared in order, so an added erase or counter reset would fail the test.
    std::vector<std::string> expected = {"SetTimeout 500",  "SetPageSize 256",   "SetMaxRepeatCount 3",
                                         "SetPortNumber 4", "SetBaudRate 38400", "ReadDeviceID"};
    std::vector<std::string> messages = {"Проверка устройства"};
    // 300 bytes are rounded up to two pages of 256, which makes 4 blocks.
    for (int i = 0; i < 4; ++i) expected.push_back("WriteBlock " + std::to_string(i));
    messages.insert(messages.end(), 4, "Запись файла image.bin");  // the name alone
    if (verify) {
      for (int i = 0; i < 4; ++i) expected.push_back("ReadBlock " + std::to_string(i));
      messages.insert(messages.end(), 4, "Проверка файла image.bin");
    }
    expected.push_back("Disconnect");
    EXPECT_EQ(Device->Calls(), expected);
    EXPECT_EQ(Device->Messages(), messages);
    // Without the read-back only the 4 writes count as progress, with it the 4 reads are added.
    EXPECT_EQ(State.GetMaximum(), verify ? 8 : 4);
  }
}

TEST_F(PwrWriteFlashTaskTest, ABlockThatReadsBackWrongFailsTheRunAfterEveryBlockWasWritten) {
  TTempFile file(std::string(1000, 'p'));  // 8 blocks
  Device->CorruptBlock = 5;
  Run(file.Path);
  EXPECT_FALSE(State.GetSuccess());
  EXPECT_EQ(State.GetMessage(), "Проверка данных не прошла");
  // 8 writes and the good reads of blocks 0 to 4 are counted, the bad block 5 is not: 13 of 16.
  EXPECT_EQ(State.GetPosition(), 8 + 5);
  EXPECT_EQ(Device->Calls("WriteBlock").size(), 8u);
  // Reading stops at the first bad block, so blocks 6 and 7 are not read.
  EXPECT_EQ(Device->Calls("ReadBlock").back(), "ReadBlock 5");
}

TEST_F(PwrWriteFlashTaskTest, ADeviceThatAnswersTheBootRomsIdentifierIsNeverWritten) {
  TTempFile file(std::string(300, 'p'));
  Device->AnswersAsBootRom = true;
  Run(file.Path);
  EXPECT_FALSE(State.GetSuccess());
  // The port in the message comes from PortNumber 4 in the parameters.
  EXPECT_EQ(State.GetMessage(), "На COM4 загрузчик терминала, не плата питания (Device ID: 0x4B560007h)");
  EXPECT_TRUE(Device->Calls("WriteBlock").empty());
  EXPECT_EQ(Device->Calls().back(), "Disconnect");
}

TEST_F(PwrWriteFlashTaskTest, AZeroBlockSizeWritesNothingInsteadOfDividingByZero) {
  TTempFile file("data");
  // A device that reports no block size gives no number of blocks to work with. The run then ends
  // as a success with a maximum of 0.
  Device->SetBlockSize(0);
  Run(file.Path);
  EXPECT_TRUE(State.GetSuccess());
  EXPECT_EQ(State.GetMaximum(), 0);
  EXPECT_TRUE(Device->Calls("WriteBlock").empty());
}

TEST_F(PwrWriteFlashTaskTest, AnEmptyOrOversizeFileFailsTheRunBeforeTheFirstCommand) {
  // The loader refuses both before the run; a file that changed since is refused here.
  for (size_t length : {size_t{0}, size_t{64 * 1024 + 1}}) {
    SCOPED_TRACE(length);
    TTempFile file(std::string(length, 'p'));
    Run(file.Path);
    EXPECT_FALSE(State.GetSuccess());
    // The failure names the full path, unlike the progress messages, which show the name alone.
    EXPECT_NE(State.GetMessage().find(file.Path), std::string::npos) << State.GetMessage();
    EXPECT_TRUE(Device->Calls("WriteBlock").empty());
    EXPECT_EQ(Device->Calls().back(), "Disconnect");
  }
}

TEST_F(PwrWriteFlashTaskTest, AFileThatCannotBeReadFailsTheRunAndClosesTheLine) {
  // The file is read inside the run, so the error ends up in State as a failed result and does not
  // leave Run as an exception.
  Run("/nonexistent/QvPwr.bin");
  EXPECT_TRUE(State.GetFinished());
  EXPECT_FALSE(State.GetSuccess());
  EXPECT_NE(State.GetMessage().find("Системная ошибка"), std::string::npos) << State.GetMessage();
  EXPECT_EQ(Device->Calls().back(), "Disconnect");
  EXPECT_TRUE(Device->Calls("WriteBlock").empty());
}

}  // namespace
