// The driver against a scripted peer on a pty: answers cut to size, the log it writes,
// stale and noisy input, parameter checks and block arithmetic.
// Retries, fault codes, the frame counter and Cancel are tested against vorlink-sim in
// tests/integration/bootloader.

#include <gtest/gtest.h>

#include <sstream>

#include "bootloader/DeviceUtils.h"
#include "bootloader/JTAGDevice.h"
#include "bootloader/untError.h"
#include "power/PwrDevice.h"
#include "support/LogCapture.h"
#include "unit/bootloader/ScriptedDevice.h"

using testpty::AnswerFrame;
using testpty::MessageOf;
using testpty::NowMs;
using testpty::OkAnswer;

namespace {

class JTAGDeviceTest : public ::testing::Test {
 protected:
  testpty::TComDir Com;
  testpty::TPty& Line = Com.Add(3);
  TJTAGDevice Device;

  void SetUp() override {
    Device.SetPortNumber(3);
    Device.SetTimeout(200);
  }
};

TEST_F(JTAGDeviceTest, AnswerDataIsCutToWhatEachCommandUses) {
  std::string block(200, '\0');
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i);
  std::string version = std::string("  Boot ROM 2.1") + std::string(34, '\0') + "JTAG\x01";
  version.resize(60, ' ');
  testpty::TScriptedDevice peer(Line, [&](const std::string& frame, int) -> std::string {
    switch (static_cast<uint8_t>(frame[4])) {
      case 0x33: return OkAnswer(frame, frame[5] == 1 ? block : block.substr(0, 100));
      case 0x7A: return OkAnswer(frame, std::string("\xCD\xAB\x00\x00\x99", 5));
      case 0xAF: return OkAnswer(frame, version);
    }
    return "";
  });

  std::string data;
  Device.ReadBlock(1, data);
  EXPECT_EQ(data, block.substr(0, 128));
  EXPECT_EQ(MessageOf([&] { Device.ReadBlock(2, data); }), "Неверная длина данных");

  EXPECT_EQ(Device.ReadDeviceID(), 0xABCD);
  Device.ReadVersion(data);
  EXPECT_EQ(data, version.substr(0, 48) + "\r\n" + version.substr(48, 12));
  Device.GetDeviceInfo(data);
  // Zero padding inside goes, blanks and control characters go at both ends.
  EXPECT_EQ(data, "Device ID: 0x0000ABCDh; Версия: Boot ROM 2.1\r\nJTAG");
  EXPECT_EQ(TJTAGDevice::FormatDeviceInfo(static_cast<int32_t>(0xDEADBEEF), "\r\n v \x01"),
            "Device ID: 0xDEADBEEFh; Версия: v");
}

TEST_F(JTAGDeviceTest, LogsEachCommandAsSeparatorTitleAndTraffic) {
  testpty::TScriptedDevice peer(Line, [&](const std::string& frame, int index) -> std::string {
    return index == 5 ? "" : OkAnswer(frame, std::string(128, 'b'));  // the 6th frame is lost once
  });
  std::string data;
  for (int i = 0; i < 5; ++i) Device.CheckConnection();

  std::string logText;
  {
    TLogCapture log;
    Device.EraseBlock(3);
    logText = log.Text();
  }

  std::istringstream in(logText);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t text = line.find("] [", 0);
    lines.push_back(line.substr(line.find("] ", text + 3) + 2));  // past time and thread id
  }
  const std::string sep = std::string(61, '-');
  const std::string out = "[DEBUG] TJTAGDevice -> 02 05 00 03 35 03 00 30 40 00 ";
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "[DEBUG] TJTAGDevice " + sep,
                       "[DEBUG] TJTAGDevice Стирание блока 3",
                       "[DEBUG] TJTAGDevice " + sep,
                       out,
                       "[ERROR] TJTAGDevice Нет связи с устройством",
                       "[DEBUG] TJTAGDevice " + sep,
                       out,
                       "[DEBUG] TJTAGDevice <- " + BytesToHex(AnswerFrame(5, 0x35, 0, std::string(128, 'b'))),
                   }));
}

TEST_F(JTAGDeviceTest, NoiseAndStaleAnswersNeverPassForTheAnswer) {
  std::atomic<bool> stream{false};
  testpty::TScriptedDevice peer(Line, [&](const std::string& frame, int index) -> std::string {
    std::string block(128, static_cast<char>(frame[5]));
    if (index == 0) return std::string("\x55\xAA\x00\x7F", 4) + OkAnswer(frame, block);
    if (index == 1) {
      // Answered only after the host gave up: the answer lies in wait for the next command.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      return OkAnswer(frame, block);
    }
    if (stream) {
      for (int64_t end = NowMs() + 1000; NowMs() < end;) {
        Line.Send("\x55");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      return "";
    }
    return OkAnswer(frame, block);
  });
  std::string data;
  Device.ReadBlock(7, data);  // noise before STX is skipped
  EXPECT_EQ(data, std::string(128, '\x07'));

  Device.SetMaxRepeatCount(1);
  EXPECT_EQ(MessageOf([&] { Device.ReadBlock(8, data); }), "Нет связи");
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  Device.ReadBlock(9, data);
  EXPECT_EQ(data, std::string(128, '\x09'));

  // A line that streams bytes without an STX holds a command no longer than its time-out.
  stream = true;
  Device.SetMaxRepeatCount(2);
  int64_t start = NowMs();
  EXPECT_EQ(MessageOf([&] { Device.ReadBlock(10, data); }), "Нет связи");
  EXPECT_LT(NowMs() - start, 800);
}

// The frame numbers of the answers: a late answer to a retried command is dropped when it
// comes during the next command, and so is a stray one once the device has shown that it
// echoes; a device that answers every command with the same number is taken at its word.
TEST_F(JTAGDeviceTest, AnswersToAnotherFrameNeverPassForTheCommandsAnswer) {
  auto block = [](const std::string& frame) { return std::string(128, frame[5]); };
  std::atomic<bool> constantNumber{false};
  testpty::TScriptedDevice peer(Line, [&](const std::string& frame, int index) -> std::string {
    if (constantNumber) return AnswerFrame(0, 0x33, 0, block(frame));
    switch (index) {
      case 1:  // block 2: answered after the host has given up and sent the command again
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return OkAnswer(frame, block(frame));
      case 2:  // the retry's answer comes later still, while block 3 waits
        return "";
      case 3:
        return AnswerFrame(static_cast<uint8_t>(frame[1] - 1), 0x33, 0, std::string(128, '\x02')) +
               OkAnswer(frame, block(frame));
      case 4:  // a stray frame number from a device that has echoed every number so far
        return AnswerFrame(77, 0x33, 0, std::string(128, 'x')) + OkAnswer(frame, block(frame));
    }
    return OkAnswer(frame, block(frame));
  });
  TLogCapture log;
  std::string data;
  for (int number : {1, 2, 3, 4}) {
    Device.ReadBlock(number, data);
    EXPECT_EQ(data, std::string(128, static_cast<char>(number))) << number;
  }
  EXPECT_EQ(log.Count("[ERROR] TJTAGDevice Ответ на кадр 1 пропущен: ожидается ответ на кадр 2"), 1) << log.Text();
  EXPECT_EQ(log.Count("[ERROR] TJTAGDevice Ответ на кадр 77 пропущен: ожидается ответ на кадр 3"), 1) << log.Text();

  // Another line: what was learnt of the first device does not hold for it.
  Device.Disconnect();
  constantNumber = true;
  for (int number : {5, 6, 7}) {
    Device.ReadBlock(number, data);
    EXPECT_EQ(data, std::string(128, static_cast<char>(number))) << number;
  }
}

TEST_F(JTAGDeviceTest, ATimeOutBelowOneMillisecondWaitsTheDefaultBound) {
  testpty::TScriptedDevice peer(Line, [](const std::string&, int) { return std::string(); });
  std::string data;
  for (int32_t timeout : {0, -1}) {
    Device.SetTimeout(timeout);
    EXPECT_EQ(Device.GetTimeout(), 3000);  // JTimeout's default
    Device.SetMaxRepeatCount(1);
    int64_t start = NowMs();
    EXPECT_EQ(MessageOf([&] { Device.ReadBlock(1, data); }), "Нет связи");
    EXPECT_GE(NowMs() - start, 3000 - 50);
    EXPECT_LT(NowMs() - start, 3000 + 1000);
  }
}

TEST_F(JTAGDeviceTest, BadParametersAreRefusedBeforeAnythingIsSent) {
  testpty::TScriptedDevice peer(Line, [](const std::string& f, int) { return OkAnswer(f); });
  const char* blockRange = "Значение \"номера блока\" должно быть в диапазоне от 0 до 65535";
  std::string data;
  const struct {
    const char* Name;
    std::function<void()> Call;
    std::string Message;
  } cases[] = {
      {"erase 65536", [&] { Device.EraseBlock(65536); }, blockRange},
      {"erase -1", [&] { Device.EraseBlock(-1); }, blockRange},
      {"write 70000", [&] { Device.WriteBlock(70000, "x"); }, blockRange},
      {"read -5", [&] { Device.ReadBlock(-5, data); }, blockRange},
      {"baud index 256", [&] { Device.WriteBaudRate(256); },
       "Значение \"скорости\" должно быть в диапазоне от 0 до 255"},
      {"rate 14400", [&] { Device.SetBaudRate(14400); }, "Скорость 14400 не поддерживается"},
      {"repeats 0", [&] { Device.SetMaxRepeatCount(0); }, "Неверное значение количества повторов"},
      {"repeats 101", [&] { Device.SetMaxRepeatCount(101); },
       "Неверное значение количества повторов"},
      {"port 33", [&] { Device.SetPortNumber(33); }, "Неверный номер COM порта"},
  };
  for (const auto& c : cases) EXPECT_EQ(MessageOf(c.Call), c.Message) << c.Name;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(peer.Frames().empty());
  EXPECT_EQ(Device.GetBaudRate(), 9600);
  EXPECT_EQ(Device.GetPortNumber(), 3);
}

TEST_F(JTAGDeviceTest, WritesCarryOneBlockAndTheSameRateKeepsThePortOpen) {
  testpty::TScriptedDevice peer(Line, [](const std::string& f, int) { return OkAnswer(f); });
  Device.WriteBlock(0x0102, std::string(300, 'w'));
  Device.WriteEEPROM(2, "short");
  Device.WriteBaudRate(4);
  auto frames = peer.Frames();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].substr(3, 4), std::string("\x83\x31\x02\x01", 4));  // 131 data bytes
  EXPECT_EQ(frames[0].substr(7, 128), std::string(128, 'w'));
  EXPECT_EQ(frames[1].substr(3, 9), std::string("\x08\x36\x02\x00short", 9));
  EXPECT_EQ(BytesToHex(frames[2]), "02 02 00 02 37 04 33 3F 00 ");
  EXPECT_EQ(Device.GetLastCommand(), "02 02 00 02 37 04 33 3F 00 ");

  Device.SetBaudRate(9600);  // the current rate: nothing changes, no reopen
  Device.SetPortNumber(3);
  TAsyncSerialPort other;
  other.SetPortNumber(3);
  EXPECT_EQ(MessageOf([&] { other.Open(); }), "Порт COM3 недоступен");  // still ours
  Device.SetBaudRate(19200);
  EXPECT_NO_THROW(other.Open());  // a new rate closed it
}

TEST_F(JTAGDeviceTest, ResultCodesBecomeDriverErrorsWithTheirText) {
  std::atomic<int> result{0};
  testpty::TScriptedDevice peer(Line, [&](const std::string& f, int) {
    return AnswerFrame(static_cast<uint8_t>(f[1]), static_cast<uint8_t>(f[4]),
                       static_cast<uint8_t>(result.load()), "");
  });
  for (int code : {1, 7, 8, 104, 255}) {
    result = code;
    try {
      Device.EraseBlock(1);
      ADD_FAILURE() << code;
    } catch (const EDriverError& e) {
      EXPECT_EQ(e.Code, code);
      EXPECT_EQ(std::string(e.what()), std::to_string(code) + ", " + ResultCodeText(code));
    }
  }
  EXPECT_EQ(peer.Frames().size(), 5u);  // a device that answered is not asked again
  EXPECT_EQ(Device.GetErrorCount(), 0);
}

TEST(JTAGDeviceBlocksTest, BlockArithmetic) {
  TJTAGDevice jtag;
  TPwrDevice power;
  const struct {
    ILoadDevice* Device;
    int32_t Length, Blocks;
  } counts[] = {{&jtag, 1, 4},    {&jtag, 512, 4},  {&jtag, 513, 8}, {&jtag, 0, 0},
                {&power, 1, 2},   {&power, 256, 2}, {&power, 257, 4}};
  for (const auto& c : counts)
    EXPECT_EQ(c.Device->GetBlockCount(c.Length), c.Blocks)
        << c.Length << " with page " << c.Device->GetPageSize();

  std::string data(130, 'd'), block;
  jtag.GetBlockData(data, 0, block);
  EXPECT_EQ(block, std::string(128, 'd'));
  jtag.GetBlockData(data, 1, block);
  EXPECT_EQ(block, "dd" + std::string(126, '\xFF'));
  jtag.GetBlockData(data, 5, block);
  EXPECT_EQ(block, std::string(128, '\xFF'));

  // A page smaller than a block would give no blocks at all and write nothing.
  jtag.SetPageSize(64);
  EXPECT_THROW(jtag.GetBlockCount(100), Exception);
}

TEST(JTAGDeviceBlocksTest, DefaultsAndRates) {
  TJTAGDevice jtag;
  TPwrDevice power;
  ILoadDevice& p = power;
  EXPECT_EQ(jtag.GetBaudRate(), 9600);
  EXPECT_EQ(jtag.GetPageSize(), 512);
  EXPECT_EQ(p.GetBaudRate(), 38400);
  EXPECT_EQ(p.GetPageSize(), 256);
  for (ILoadDevice* d : {static_cast<ILoadDevice*>(&jtag), &p}) {
    EXPECT_EQ(d->GetPortNumber(), 1);
    EXPECT_EQ(d->GetBlockSize(), 128);
    EXPECT_EQ(d->GetMaxRepeatCount(), 3);
    EXPECT_EQ(d->GetTimeout(), 0);
    TDeviceBaudRates rates{1};
    d->GetBaudRates(rates);
    EXPECT_EQ(rates, (TDeviceBaudRates{2400, 4800, 9600, 19200, 38400, 57600, 115200}));
    EXPECT_EQ(d->GetBaudRateIndex(9600), 2);
    EXPECT_EQ(d->GetBaudRateIndex(115200), 6);
    EXPECT_EQ(d->GetBaudRateIndex(14400), -1);
  }
}

}  // namespace
