// TJTAGDevice and TPwrDevice against vorlink-sim on real pseudo-terminals: the retry rule,
// the failure codes, the frame counter, Cancel, a vanished line, and the commands' effect
// on the simulated flash.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "bootloader/JTAGDevice.h"
#include "bootloader/untError.h"
#include "integration/bootloader/SimDevice.h"
#include "support/Millis.h"
#include "power/PwrDevice.h"

namespace {

using testsupport::NowMs;

// The code and message of the EDriverError that f raises (code 0: another exception).
struct TFailure {
  // Stays 0 both when nothing is raised and when the exception is of another kind; Message tells
  // the two apart.
  int32_t Code = 0;
  std::string Message = "(nothing raised)";
};
// Runs f and turns its exception into a value the tests can compare. EDriverError is caught first
// to keep its code; other standard exceptions keep only their text.
TFailure FailureOf(const std::function<void()>& f) {
  TFailure failure;
  try {
    f();
  } catch (const EDriverError& e) {
    failure = {e.Code, e.what()};
  } catch (const std::exception& e) {
    failure = {0, e.what()};
  }
  return failure;
}

// In milliseconds for one attempt: three silent attempts take about 0.9 s.
constexpr int32_t kTimeout = 300;

// Takes the common interface, so it serves the boot ROM and the power board alike. The speed is
// left as the device object has it; tests that need another set it afterwards.
void Configure(ILoadDevice& device, int port, int repeats = 3) {
  device.SetPortNumber(port);
  device.SetTimeout(kTimeout);
  device.SetMaxRepeatCount(repeats);
}

TEST(DeviceSimTest, CommunicationFailuresAreRetriedWithTheSameFrame) {
  // The first two answers fail to arrive, so the third and last attempt of the default three
  // succeeds.
  simtest::TSim sim({"--jtag", "3", "--fault", "3=silence:1", "--fault", "3=drop:2"});
  TJTAGDevice device;
  Configure(device, 3);
  EXPECT_NO_THROW(device.CheckConnection());
  EXPECT_EQ(device.GetErrorCount(), 2);
  // The last error stays readable even though the command as a whole succeeded.
  EXPECT_EQ(device.GetLastErrorCode(), -199);
  EXPECT_EQ(device.GetLastErrorText(), "Нет связи с устройством");
  // The device received all three frames; only its answers were lost.
  auto frames = sim.Frames(3);
  ASSERT_EQ(frames.size(), 3u);
  for (const auto& f : frames) {
    EXPECT_EQ(f.FrameNumber, 0);
    EXPECT_EQ(f.Command, "33");
  }
  // The exchange that finally went through moved the counter on.
  device.ReadDeviceID();
  // Three frames went out under number 0 and the next command has 1: the number counts completed
  // exchanges, not attempts.
  EXPECT_EQ(sim.Frames(3).back().FrameNumber, 1);
}

TEST(DeviceSimTest, NoAnswerWithinTheAttemptsIsNoContact) {
  simtest::TSim sim({"--silent", "2", "--jtag", "3", "--baud", "3=19200"});
  TJTAGDevice device;
  Configure(device, 2);
  int64_t start = NowMs();
  TFailure f = FailureOf([&] { device.CheckConnection(); });
  EXPECT_EQ(f.Code, -1);
  EXPECT_EQ(f.Message, "Нет связи");
  EXPECT_EQ(device.GetErrorCount(), 3);
  // Three waits of 300 ms, less 50 ms of tolerance: at least 850 ms.
  EXPECT_GE(NowMs() - start, 3 * kTimeout - 50);

  // A device at another speed sends only garbage: the same as silence.
  device.ResetCounters();
  device.SetPortNumber(3);
  f = FailureOf([&] { device.CheckConnection(); });
  EXPECT_EQ(f.Code, -1);
  // With the speeds matched, the same object reaches the device that seemed silent a moment ago.
  device.SetBaudRate(19200);
  EXPECT_NO_THROW(device.CheckConnection());

  // With one attempt the failure is not recorded: the last error stays as it was.
  TJTAGDevice once;
  Configure(once, 2, 1);
  f = FailureOf([&] { once.CheckConnection(); });
  EXPECT_EQ(f.Code, -1);
  // The attempt is still counted, though its code and text are not kept.
  EXPECT_EQ(once.GetErrorCount(), 1);
  EXPECT_EQ(once.GetLastErrorCode(), 0);
  EXPECT_EQ(once.GetLastErrorText(), "");
}

TEST(DeviceSimTest, PortsThatCannotBeOpenedFailAtOnce) {
  simtest::TSim sim({"--held", "4", "--jtag", "3"});
  for (int port : {4, 9}) {  // held by another program; no such port
    TJTAGDevice device;
    Configure(device, port);
    int64_t start = NowMs();
    TFailure f = FailureOf([&] { device.CheckConnection(); });
    EXPECT_EQ(f.Code, -2) << port;
    EXPECT_EQ(f.Message, "Порт недоступен");
    // A port that does not open is no failed attempt: nothing is counted and nothing retried.
    EXPECT_EQ(device.GetErrorCount(), 0);
    // Less than a single time-out, so no waiting for an answer took place.
    EXPECT_LT(NowMs() - start, kTimeout);
  }
  // Held by another port object of ours.
  TJTAGDevice first, second;
  Configure(first, 3);
  Configure(second, 3);
  first.CheckConnection();
  EXPECT_EQ(FailureOf([&] { second.CheckConnection(); }).Code, -2);
  // Disconnect gives the port up while the first object lives on, and that is enough for the
  // second to open it.
  first.Disconnect();
  EXPECT_NO_THROW(second.CheckConnection());
}

TEST(DeviceSimTest, GarbledAnswersAreNotRetried) {
  // Negative codes are raised on this side for an answer that does not hold together. Positive
  // ones are the device's own result, and their message starts with the number.
  const struct {
    const char* Fault;
    int32_t Code;
    const char* Message;
  } cases[] = {
      {"badcode", -15, "Неверный код ответа"},
      {"crc1", -16, "Неверный код CRC1"},
      {"crc2", -17, "Неверный код CRC2"},
      {"result:0x33:8", 8, "8, Неизвестная команда"},
      {"result:0x33:7", 7, "7, Неизвестная ошибка"},
      {"result:0x33:104", 104, "104, Ошибка CRC"},
  };
  for (const auto& c : cases) {
    // A new simulator for each case, so the frame count below starts from nothing.
    simtest::TSim sim({"--jtag", "3", "--fault", std::string("3=") + c.Fault});
    TJTAGDevice device;
    Configure(device, 3);
    TFailure f = FailureOf([&] { device.CheckConnection(); });
    EXPECT_EQ(f.Code, c.Code) << c.Fault;
    EXPECT_EQ(f.Message, c.Message) << c.Fault;
    EXPECT_EQ(device.GetErrorCount(), 0) << c.Fault;
    // One frame only: an answer did arrive, so the command is not sent again.
    EXPECT_EQ(sim.Frames(3).size(), 1u) << c.Fault;
    // The device stays usable: a clean command goes through afterwards.
    if (c.Code > 0) {
      // The result faults are tied to command 0x33, which CheckConnection sends, so this different
      // command gets a proper answer.
      EXPECT_NO_THROW(device.ReadDeviceID()) << c.Fault;
    }
  }
}

TEST(DeviceSimTest, FrameNumberWrapsAfter256Exchanges) {
  simtest::TSim sim({"--jtag", "3", "--baud", "3=115200"});
  TJTAGDevice device;
  Configure(device, 3);
  device.SetBaudRate(115200);
  // One more than the 256 values of the counter, so the last exchange is the first to reuse a
  // number.
  for (int i = 0; i < 257; ++i) device.ReadDeviceID();
  auto frames = sim.Frames(3);
  ASSERT_EQ(frames.size(), 257u);
  EXPECT_EQ(frames[0].FrameNumber, 0);
  EXPECT_EQ(frames[255].FrameNumber, 255);
  EXPECT_EQ(frames[256].FrameNumber, 0);
  // Without the reset the next frame would have number 1, as the last one went out under 0.
  device.ResetCounters();
  device.ReadDeviceID();
  EXPECT_EQ(sim.Frames(3).back().FrameNumber, 0);
}

TEST(DeviceSimTest, CancelFromAnotherThreadEndsABlockedCommandAtOnce) {
  // The first answer of port 3 never comes and that of port 5 comes after 3 s, so both commands
  // are still waiting when the stop arrives at 300 ms.
  simtest::TSim sim({"--jtag", "3", "--fault", "3=silence:1", "--power", "5", "--fault",
                     "5=delay:3000"});
  TJTAGDevice jtag;
  TPwrDevice power;
  Configure(jtag, 3);
  Configure(power, 5);
  jtag.SetTimeout(5000);
  power.SetTimeout(5000);
  for (IWorkDevice* device : {static_cast<IWorkDevice*>(&jtag), static_cast<IWorkDevice*>(&power)}) {
    // Atomic, because the stopper thread writes it while this thread reads it.
    std::atomic<int64_t> cancelledAt{0};
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      cancelledAt = NowMs();
      device->Cancel();
    });
    // Stays empty if the command ends without EAbort, and the comparison below then fails.
    std::string message;
    try {
      if (device == &jtag)
        jtag.CheckConnection();
      else
        power.CheckConnection();
    } catch (const EAbort& e) {
      message = e.what();
    }
    // Taken before join, so that the time the thread needs to finish is not counted as delay.
    int64_t late = NowMs() - cancelledAt;
    stopper.join();
    EXPECT_EQ(message, "Операция отменена");
    EXPECT_LT(late, 100);
  }
  // A Cancel between commands does not reach the next one.
  jtag.Cancel();
  // Only the first answer was to be silent, so this command can succeed unless the early Cancel
  // had stuck to it.
  EXPECT_NO_THROW(jtag.CheckConnection());
  EXPECT_EQ(jtag.GetErrorCount(), 0);
}

TEST(DeviceSimTest, AVanishedLineEndsTheCommandWithAnError) {
  // The line closes at the second answer: the first command passes and the second loses its line
  // while waiting.
  simtest::TSim sim({"--jtag", "3", "--fault", "3=close:2"});
  TJTAGDevice device;
  Configure(device, 3);
  device.SetTimeout(3000);
  device.CheckConnection();
  int64_t start = NowMs();
  TFailure f = FailureOf([&] { device.ReadDeviceID(); });
  EXPECT_NE(f.Message.find("Линия связи разорвана"), std::string::npos) << f.Message;
  // Well under the 3 s time-out, so the loss is noticed by itself and not by waiting.
  EXPECT_LT(NowMs() - start, 1000);
  // Closing a port whose line is already gone must not raise in turn.
  EXPECT_NO_THROW(device.Disconnect());
}

TEST(DeviceSimTest, CommandsActOnTheSimulatedFlash) {
  simtest::TSim sim({"--jtag", "3", "--device-id", "3=1A2B", "--power", "5"});
  TJTAGDevice jtag;
  Configure(jtag, 3);
  std::string info;
  jtag.GetDeviceInfo(info);
  EXPECT_EQ(info.rfind("Device ID: 0x00001A2Bh; Версия: ", 0), 0u) << info;

  std::string data(128, '\0'), back;
  // Multiplying by 7 and keeping the low byte gives 128 different values, for example 37 * 7 = 259
  // is stored as 3, so shifted or swapped bytes show up.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  jtag.EraseBlock(0);
  jtag.WriteBlock(3, data);
  jtag.ReadBlock(3, back);
  EXPECT_EQ(back, data);
  jtag.ReadBlock(4, back);
  // The block after the written one still reads as erased, so the write stayed within its 128
  // bytes.
  EXPECT_EQ(back, std::string(128, '\xFF'));
  jtag.WriteEEPROM(2, data);
  jtag.ReadEEPROM(2, back);
  EXPECT_EQ(back, data);
  // A block number beyond the simulated flash is refused by the device itself, hence a positive
  // code.
  EXPECT_EQ(FailureOf([&] { jtag.ReadBlock(60000, back); }).Code, 2);

  // A new speed: the device switches after its answer, the host follows.
  jtag.WriteBaudRate(jtag.GetBaudRateIndex(57600));
  // Has to follow WriteBaudRate: the command and its answer still travel at the old speed.
  jtag.SetBaudRate(57600);
  EXPECT_NO_THROW(jtag.CheckConnection());

  TPwrDevice power;
  Configure(power, 5);
  power.GetDeviceInfo(info);
  EXPECT_EQ(info, "связь есть");
  power.WriteBlock(1, data);
  power.ReadBlock(1, back);
  EXPECT_EQ(back, data);
  // The board takes block reads and writes but answers an erase with result 3.
  TFailure f = FailureOf([&] { power.EraseBlock(0); });
  EXPECT_EQ(f.Code, 3);
  EXPECT_EQ(f.Message, "3, Команда не поддерживается в данной реализации КУ ТРК");
}

TEST(DeviceSimTest, PowerBoardOnASilentLine) {
  simtest::TSim sim({"--silent", "6"});
  TPwrDevice power;
  Configure(power, 6);
  std::string info;
  TFailure f = FailureOf([&] { power.GetDeviceInfo(info); });
  EXPECT_EQ(f.Code, -1);
  EXPECT_EQ(f.Message, "Нет связи");
  // The power board follows the same retry rule: each of the three attempts is counted before the
  // command gives up.
  EXPECT_EQ(power.GetErrorCount(), 3);
}

}  // namespace
