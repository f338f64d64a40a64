// The Win32 serial port (overlapped I/O, COMMTIMEOUTS, the cancel event, WaitCommEvent)
// against vorlink-sim's ports, which the host driver maps into the wine prefix as COM
// links and names in the environment:
//   VORLINK_WINE_SILENT  a port with nothing attached
//   VORLINK_WINE_JTAG    the boot ROM in "JTAG MODE" at 9600 baud
//   VORLINK_WINE_EBOOT   the EBoot console (115200), which boots when the port opens
// Expectations follow Windows' documented behaviour; where wine answers otherwise the test
// says so and takes both.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "bootloader/JTAGFrame.h"
#include "comm/AsyncSerialPort.h"
#include "platform/ComPortMap.h"
#include "platform/SerialDevice.h"
#include "support/Millis.h"
#include "support/TestEnv.h"

namespace {

using Clock = std::chrono::steady_clock;
using platform::TSerialDevice;
using platform::TSerialIoResult;
using platform::TSerialTimeouts;

constexpr int ERROR_ACCESS_DENIED_CODE = 5;

int PortFromEnv(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::atoi(v) : 0;
}

using testsupport::MsSince;

class WinSerial : public ::testing::Test {
 protected:
  void SetUp() override {
    Silent = PortFromEnv("VORLINK_WINE_SILENT");
    Jtag = PortFromEnv("VORLINK_WINE_JTAG");
    Eboot = PortFromEnv("VORLINK_WINE_EBOOT");
    if (!Silent || !Jtag || !Eboot) GTEST_SKIP() << "run by the host driver, which maps the simulator's ports";
  }
  // Opens COM n at the speed, or fails the test.
  void Open(TSerialDevice& device, int port, int32_t baud) {
    int error = 0;
    ASSERT_EQ(device.Open(platform::ComPortPath(port), error), platform::TSerialOpenResult::Ok) << error;
    platform::TSerialLineSettings settings;
    settings.BaudRate = baud;
    ASSERT_EQ(device.Configure(settings), 0);
  }
  int Silent = 0, Jtag = 0, Eboot = 0;
};

TEST_F(WinSerial, APortIsHeldByOneHandleAndAMissingOneIsMissing) {
  TSerialDevice first, second, missing;
  ASSERT_NO_FATAL_FAILURE(Open(first, Silent, 9600));
  int error = 0;
  // Share mode 0: Windows refuses a second open while the first holds the port (access
  // denied). wine keeps no share modes on serial ports and lets the second handle in.
  platform::TSerialOpenResult second1 = second.Open(platform::ComPortPath(Silent), error);
  if (testenv::UnderWine()) {
    EXPECT_EQ(second1, platform::TSerialOpenResult::Ok) << error;
    second.Close();
  } else {
    EXPECT_EQ(second1, platform::TSerialOpenResult::Busy) << error;
    EXPECT_EQ(error, ERROR_ACCESS_DENIED_CODE);
    EXPECT_FALSE(second.IsOpen());
  }
  first.Close();
  EXPECT_EQ(second.Open(platform::ComPortPath(Silent), error), platform::TSerialOpenResult::Ok) << error;
  // A number with no link in the prefix.
  EXPECT_EQ(missing.Open(platform::ComPortPath(31), error), platform::TSerialOpenResult::Missing) << error;

  TAsyncSerialPort port;
  port.SetPortNumber(31);
  try {
    port.Open();
    ADD_FAILURE() << "COM31 opened";
  } catch (const EAsyncSerialPortDenied& e) {
    EXPECT_STREQ(e.what(), "Порт COM31 недоступен");
  }
  EXPECT_FALSE(port.IsOpen());
}

TEST_F(WinSerial, ReadTimeOutsEndTransfersOnASilentLine) {
  TSerialDevice device;
  ASSERT_NO_FATAL_FAILURE(Open(device, Silent, 9600));
  char buf[16];
  size_t done = 99;
  int error = 0;

  // The total time-out: constant plus multiplier times the count.
  auto start = Clock::now();
  EXPECT_EQ(device.Read(buf, 5, TSerialTimeouts{0, 20, 200, 0, 0}, nullptr, done, error),
            TSerialIoResult::Timeout);
  int64_t ms = MsSince(start);
  EXPECT_EQ(done, 0u);
  EXPECT_GE(ms, 250);
  EXPECT_LT(ms, 2000);

  // MAXDWORD interval with no total: return at once with what is there (nothing).
  start = Clock::now();
  EXPECT_EQ(device.Read(buf, 5, TSerialTimeouts{platform::kMaxTimeout, 0, 0, 0, 0}, nullptr, done, error),
            TSerialIoResult::Timeout);
  EXPECT_LT(MsSince(start), 500);
  EXPECT_EQ(done, 0u);

  // Writes to a line nobody reads still go out (the pty takes them).
  EXPECT_EQ(device.Write("abc", 3, TSerialTimeouts{0, 0, 0, 0, 1000}, nullptr, done, error),
            TSerialIoResult::Complete);
  EXPECT_EQ(done, 3u);
}

TEST_F(WinSerial, CancelWakesTheWaitingReadAndOnlyThatOne) {
  TSerialDevice device;
  ASSERT_NO_FATAL_FAILURE(Open(device, Silent, 9600));
  char buf[4];
  size_t done = 0;
  int error = 0;

  // No time-outs at all: only Cancel ends it.
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    device.Cancel();
  });
  auto start = Clock::now();
  EXPECT_EQ(device.Read(buf, 4, TSerialTimeouts{}, nullptr, done, error), TSerialIoResult::Cancelled);
  EXPECT_LT(MsSince(start), 2000);
  canceller.join();

  // A Cancel with nothing waiting leaves the next transfer alone.
  device.Cancel();
  EXPECT_EQ(device.Read(buf, 4, TSerialTimeouts{0, 0, 100, 0, 0}, nullptr, done, error),
            TSerialIoResult::Timeout);

  // The caller's stop flag ends a transfer before it waits.
  std::atomic<bool> stop{true};
  start = Clock::now();
  EXPECT_EQ(device.Read(buf, 4, TSerialTimeouts{}, &stop, done, error), TSerialIoResult::Cancelled);
  EXPECT_LT(MsSince(start), 500);

  // The port after a cancelled transfer: the next one works.
  EXPECT_EQ(device.Write("x", 1, TSerialTimeouts{0, 0, 0, 0, 1000}, nullptr, done, error),
            TSerialIoResult::Complete);
}

TEST_F(WinSerial, AShortAnswerEndsAtTheIntervalWithTheBytesThatCame) {
  TSerialDevice device;
  ASSERT_NO_FATAL_FAILURE(Open(device, Jtag, 9600));
  const std::string request = TJTAGFrame::Encode({0, 1, std::string("\x7A", 1)});
  size_t done = 0;
  int error = 0;
  ASSERT_EQ(device.Write(request.data(), request.size(), TSerialTimeouts{0, 0, 0, 0, 1000}, nullptr, done, error),
            TSerialIoResult::Complete);

  // The identifier's answer is 13 bytes; 64 are asked for.
  char buf[64];
  auto start = Clock::now();
  TSerialIoResult r = device.Read(buf, sizeof buf, TSerialTimeouts{150, 0, 4000, 0, 0}, nullptr, done, error);
  int64_t ms = MsSince(start);
  EXPECT_EQ(r, TSerialIoResult::Timeout);
  ASSERT_EQ(done, 13u);
  TAnswerRec answer;
  TJTAGFrame::Decode(std::string(buf, done), answer);
  EXPECT_EQ(answer.Command, 0x7A);
  EXPECT_EQ(answer.FrameNumber, 1);
  // Windows ends the read 150 ms after the last byte. wine's interval time-out is coarser
  // (it may run to the total of 4 s); both end with the 13 bytes.
  EXPECT_LT(ms, 4500);

  // The port class words the short read as a lost contact.
  TAsyncSerialPort port;
  device.Close();
  port.SetPortNumber(Jtag);
  port.SetBaudRate(9600);
  port.SetTimeouts(150, 0, 1000, 0, 1000);
  port.Write(TJTAGFrame::Encode({0, 2, std::string("\x7A", 1)}));
  std::string data;
  try {
    port.Read(data, 20);
    ADD_FAILURE() << "20 bytes read";
  } catch (const EAsyncSerialPortException& e) {
    EXPECT_STREQ(e.what(), "Нет связи с устройством");
  }
}

TEST_F(WinSerial, ReceivedCharactersReachOnRxCharOnTheEventThread) {
  // Opening the console's port boots the terminal, which prints its banner.
  TAsyncSerialPort port;
  port.SetPortNumber(Eboot);
  std::mutex lock;
  std::string text;
  std::thread::id handlerThread;
  port.SetOnRxChar([&](ISerialPort* sender, int32_t count) {
    std::string chunk;
    sender->Read(chunk, count);
    std::lock_guard guard(lock);
    text += chunk;
    handlerThread = std::this_thread::get_id();
  });
  port.Open();
  auto until = Clock::now() + std::chrono::seconds(10);
  for (;;) {
    {
      std::lock_guard guard(lock);
      if (text.find("Ethernet Boot Loader") != std::string::npos || Clock::now() > until) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  port.Close();
  std::lock_guard guard(lock);
  EXPECT_NE(text.find("Ethernet Boot Loader"), std::string::npos) << text;
  EXPECT_NE(handlerThread, std::this_thread::get_id());
}

}  // namespace
