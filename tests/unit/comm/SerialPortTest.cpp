// The serial port over pseudo-terminals: open rules, line settings, time-outs, Cancel,
// a vanished line and the event thread.

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/resource.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

#include "comm/AsyncSerialPort.h"
#include "support/LogCapture.h"
#include "support/PtyFixture.h"

using testpty::MessageOf;
using testpty::NowMs;

namespace {

class SerialPortTest : public ::testing::Test {
 protected:
  testpty::TComDir Com;
  testpty::TPty& Line = Com.Add(5);
  TAsyncSerialPort Port;

  void SetUp() override { Port.SetPortNumber(5); }
};

TEST_F(SerialPortTest, TransfersBytesBothWaysAtRawLineSettings) {
  Port.SetBaudRate(9600);
  std::string binary("\x02\x00\x0D\x0A\x11\x13\xFF", 7);  // CR, LF, XON, XOFF untouched
  Port.Write(binary);
  EXPECT_TRUE(Port.IsOpen());
  EXPECT_EQ(Line.Receive(binary.size()), binary);

  Line.Send(binary);
  std::string got;
  Port.Read(got, static_cast<int32_t>(binary.size()));
  EXPECT_EQ(got, binary);

  termios t = Line.SlaveSettings();
  EXPECT_EQ(cfgetospeed(&t), B9600);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_FALSE(t.c_cflag & (PARENB | CSTOPB | CRTSCTS));
  EXPECT_TRUE(t.c_cflag & CLOCAL);
  EXPECT_FALSE(t.c_iflag & (IXON | IXOFF | ICRNL));
  EXPECT_FALSE(t.c_lflag & (ICANON | ECHO));

  // A new speed while open reaches the line at once; one the system lacks changes nothing.
  Port.SetBaudRate(38400);
  t = Line.SlaveSettings();
  EXPECT_EQ(cfgetospeed(&t), B38400);
  EXPECT_THROW(Port.SetBaudRate(14400), EOSError);
  EXPECT_EQ(Port.GetBaudRate(), 38400);
  EXPECT_TRUE(Port.IsOpen());
  // Opened at such a speed, the port does not stay open at a speed it never set.
  Port.Close();
  Port.SetBaudRate(14400);
  EXPECT_THROW(Port.Write("x"), EOSError);
  EXPECT_FALSE(Port.IsOpen());
}

TEST_F(SerialPortTest, AnswerReadInPiecesKeepsEveryByteInOrder) {
  Port.Open();
  Line.Send("abcdef");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::string got;
  Port.Read(got, 1);
  EXPECT_EQ(got, "a");
  EXPECT_EQ(Port.InputCount(), 5);
  Line.Send("gh");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  Port.Read(got, 3);
  EXPECT_EQ(got, "bcd");
  Port.Read(got, 4);
  EXPECT_EQ(got, "efgh");
  Line.Send("stale");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  Port.Read(got, 1);
  Port.PurgeInput();  // what waits, read ahead or not, is gone
  EXPECT_EQ(Port.InputCount(), 0);
  Line.Send("new");
  Port.Read(got, 3);
  EXPECT_EQ(got, "new");
}

TEST_F(SerialPortTest, EmptyTransfersTouchNothing) {
  Port.SetPortNumber(7);  // no COM7 in the folder: opening would raise
  std::string data = "keep";
  EXPECT_NO_THROW(Port.Write(""));
  EXPECT_NO_THROW(Port.Read(data, 0));
  EXPECT_EQ(data, "keep");
  EXPECT_FALSE(Port.IsOpen());
}

TEST_F(SerialPortTest, PortNumbersOutsideOneToThirtyTwoAreRefused) {
  Port.Open();
  for (int32_t bad : {0, 33, -1}) {
    EXPECT_EQ(MessageOf<EAsyncSerialPortDenied>([&] { Port.SetPortNumber(bad); }),
              "Неверный номер COM порта")
        << bad;
    EXPECT_EQ(Port.GetPortNumber(), 5);
    EXPECT_TRUE(Port.IsOpen());
  }
  Port.SetPortNumber(5);  // the current number: not even a close
  EXPECT_TRUE(Port.IsOpen());
  Port.SetPortNumber(32);
  EXPECT_FALSE(Port.IsOpen());
}

TEST_F(SerialPortTest, PortThatCannotBeOpenedIsDenied) {
  // Missing, held by another port object of ours, held by another program.
  TAsyncSerialPort other;
  other.SetPortNumber(7);
  EXPECT_EQ(MessageOf<EAsyncSerialPortDenied>([&] { other.Open(); }), "Порт COM7 недоступен");
  EXPECT_FALSE(other.IsOpen());

  Port.Open();
  other.SetPortNumber(5);
  EXPECT_EQ(MessageOf<EAsyncSerialPortDenied>([&] { other.Write("x"); }),
            "Порт COM5 недоступен");
  Port.Close();
  EXPECT_NO_THROW(other.Open());
  other.Close();

  testpty::TPty& held = Com.Add(6);
  int fd = open(held.SlaveName.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  other.SetPortNumber(6);
  EXPECT_EQ(MessageOf<EAsyncSerialPortDenied>([&] { other.Open(); }), "Порт COM6 недоступен");
  close(fd);
  EXPECT_NO_THROW(other.Open());
}

// A port whose device the user may not open: its own message, naming the group dialout,
// and the system's error in the log. Root opens anything, so the open is tried by a child
// that has given up root for the "nobody" user.
TEST_F(SerialPortTest, APortTheUserMayNotOpenSaysSoAndNamesTheGroup) {
  testpty::TPty& locked = Com.Add(8);
  ASSERT_EQ(chmod(locked.SlaveName.c_str(), 0600), 0);
  ASSERT_EQ(chmod(Com.Dir.c_str(), 0755), 0);
  TLogCapture log;
  EXPECT_EXIT(
      {
        GetLogFile().Debug("as root");  // the log file is opened while the child may still
        if (geteuid() == 0 && setresuid(65534, 65534, 65534) != 0) _exit(3);
        TAsyncSerialPort port;
        port.SetPortNumber(8);
        const std::string message = MessageOf<EAsyncSerialPortAccess>([&] { port.Open(); });
        _exit(message == "Нет доступа к порту COM8: в Linux пользователь должен входить в группу dialout" ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "");
  // The child's log line, through the same file.
  EXPECT_EQ(log.Count("[ERROR] TAsyncSerialPort Open COM8: 13, "), 1) << log.Text();
}

// Read time-outs as (interval, multiplier, constant); the line sends `first` at once and
// `later` after laterMs; the read asks for `count` bytes.
struct TReadCase {
  const char* Name;
  uint32_t Interval, Multiplier, Constant;
  std::string First, Later;
  int LaterMs;
  int32_t Count;
  bool Completes;
  int EndMinMs, EndMaxMs;  // when the read ends
};

void PrintTo(const TReadCase& c, std::ostream* os) { *os << c.Name; }

class ReadTimeoutTest : public SerialPortTest, public ::testing::WithParamInterface<TReadCase> {};

TEST_P(ReadTimeoutTest, EndsAsTheTimeoutsSay) {
  const TReadCase& c = GetParam();
  Port.SetTimeouts(c.Interval, c.Multiplier, c.Constant, 0, 1000);
  Port.Open();
  std::thread sender([&] {
    Line.Send(c.First);
    if (!c.Later.empty()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(c.LaterMs));
      Line.Send(c.Later);
    }
  });
  int64_t start = NowMs();
  std::string got;
  std::string error;
  try {
    Port.Read(got, c.Count);
  } catch (const EAsyncSerialPortException& e) {
    error = e.what();
  }
  int64_t took = NowMs() - start;
  sender.join();
  if (c.Completes) {
    EXPECT_EQ(error, "");
    EXPECT_EQ(got, c.First + c.Later);
  } else {
    EXPECT_EQ(error, "Нет связи с устройством");
  }
  EXPECT_GE(took, c.EndMinMs);
  EXPECT_LE(took, c.EndMaxMs);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadTimeoutTest,
    ::testing::Values(
        TReadCase{"SilentLineEndsAtTotal", 1000, 0, 200, "", "", 0, 5, false, 190, 600},
        TReadCase{"ShortAnswerEndsAtTotal", 1000, 0, 250, "ab", "", 0, 5, false, 240, 650},
        TReadCase{"MultiplierScalesWithCount", 0, 50, 0, "", "", 0, 4, false, 190, 600},
        TReadCase{"GapAfterFirstByteEndsEarly", 100, 0, 3000, "ab", "", 0, 5, false, 90, 600},
        TReadCase{"IntervalWaitsForTheFirstByte", 100, 0, 1000, "", "abcde", 300, 5, true, 290,
                  800},
        TReadCase{"SlowBytesWithinIntervalComplete", 300, 0, 2000, "ab", "cde", 150, 5, true,
                  140, 700}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(SerialPortTest, CancelWakesAWaitingTransferAtOnceAndLeavesNothingBehind) {
  Port.SetTimeouts(0, 0, 0, 0, 0);  // no time-out at all: only Cancel can end them
  Port.Open();

  std::atomic<int64_t> cancelledAt{0};
  auto cancelSoon = [&] {
    return std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      cancelledAt = NowMs();
      Port.Cancel();
    });
  };

  std::thread canceller = cancelSoon();
  std::string data;
  EXPECT_EQ(MessageOf<EAbort>([&] { Port.Read(data, 10); }), "Операция отменена");
  EXPECT_LT(NowMs() - cancelledAt, 50);
  canceller.join();

  // A write that cannot drain (nobody reads the other end) is woken the same way.
  canceller = cancelSoon();
  EXPECT_EQ(MessageOf<EAbort>([&] { Port.Write(std::string(4 << 20, 'x')); }),
            "Операция отменена");
  EXPECT_LT(NowMs() - cancelledAt, 50);
  canceller.join();
  tcflush(Line.Master, TCIOFLUSH);
  Port.PurgeInput();

  // The next transfer sees the line afresh: every byte sent now arrives, in order.
  Line.Send("hello");
  Port.Read(data, 5);
  EXPECT_EQ(data, "hello");
}

TEST_F(SerialPortTest, CancelWithNothingWaitingDoesNotReachTheNextTransfer) {
  Port.Open();
  Port.Cancel();
  Port.Cancel();
  std::thread sender([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Line.Send("abc");
  });
  std::string data;
  EXPECT_NO_THROW(Port.Read(data, 3));
  sender.join();
  EXPECT_EQ(data, "abc");
  EXPECT_NO_THROW(Port.Write("ok"));
}

TEST_F(SerialPortTest, AbortFlagSetBeforeTheTransferIsNotLost) {
  std::atomic<bool> stop{true};
  Port.SetAbortFlag(&stop);
  std::string data;
  int64_t start = NowMs();
  EXPECT_EQ(MessageOf<EAbort>([&] { Port.Read(data, 1); }), "Операция отменена");
  EXPECT_LT(NowMs() - start, 100);
  stop = false;
  Line.Send("z");
  Port.Read(data, 1);
  EXPECT_EQ(data, "z");
  Port.SetAbortFlag(nullptr);
}

TEST_F(SerialPortTest, VanishedLineEndsTheTransferWithAnError) {
  Port.SetTimeouts(0, 0, 0, 0, 0);
  Port.Open();
  std::thread unplug([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Line.CloseMaster();
  });
  int64_t start = NowMs();
  std::string data;
  std::string error = MessageOf<EOSError>([&] { Port.Read(data, 4); });
  unplug.join();
  EXPECT_NE(error.find("Линия связи разорвана"), std::string::npos) << error;
  EXPECT_LT(NowMs() - start, 1000);
  EXPECT_NE(MessageOf<EOSError>([&] { Port.Write("x"); }), "(nothing raised)");
  EXPECT_NO_THROW(Port.Close());
}

// ---------------------------------------------------------------- event thread

double ProcessCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

template <typename F>
void WaitUntil(F&& condition, int timeoutMs = 2000) {
  for (int64_t end = NowMs() + timeoutMs; !condition() && NowMs() < end;)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// Nobody reads what was announced: no further calls, and the event thread sleeps.
// Returns the number of calls it settled at.
int ExpectNoMoreCallsWhileNobodyReads(const std::atomic<int>& calls) {
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  int settled = calls;
  double cpuBefore = ProcessCpuMs();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(calls, settled);
  EXPECT_LT(ProcessCpuMs() - cpuBefore, 30.0);
  return settled;
}

TEST_F(SerialPortTest, OnRxCharReportsArrivalsAndSleepsWhileNobodyReads) {
  std::atomic<int> calls{0};
  std::atomic<int32_t> lastCount{0};
  Port.SetOnRxChar([&](ISerialPort*, int32_t count) {
    lastCount = count;
    ++calls;
  });
  Port.Open();
  Line.Send("abc");
  WaitUntil([&] { return calls > 0; });
  EXPECT_EQ(lastCount, 3);

  // Nobody reads: the waiting bytes are not reported again and again, the thread sleeps.
  int settled = ExpectNoMoreCallsWhileNobodyReads(calls);

  // New bytes are reported, with everything that waits.
  Line.Send("de");
  WaitUntil([&] { return calls > settled; });
  EXPECT_GT(calls, settled);
  EXPECT_EQ(lastCount, 5);
}

// A handler that reads exactly what it was told of, as the boot menu's does. The rest of
// the answer reaches the line between the announcement and the read, so the read takes it
// ahead of its count; the line shows nothing more, yet the rest must be announced.
TEST_F(SerialPortTest, BytesTheHandlersReadTookAheadOfItsCountAreAnnouncedToo) {
  std::mutex lock;
  std::string received;
  std::atomic<int> calls{0};
  Port.SetOnRxChar([&](ISerialPort* sender, int32_t count) {
    if (++calls == 1) {
      Line.Send("-rest");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::string data;
    sender->Read(data, count);
    std::lock_guard guard(lock);
    received += data;
  });
  Port.Open();
  Line.Send("head");
  WaitUntil([&] {
    std::lock_guard guard(lock);
    return received.size() >= 9;
  });
  std::lock_guard guard(lock);
  EXPECT_EQ(received, "head-rest");
  EXPECT_GE(calls, 2);
}

TEST_F(SerialPortTest, BytesReadAheadBeforeAHandlerIsSetAreAnnouncedOnceWhenItIs) {
  Port.Open();
  Line.Send("abcdef");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::string got;
  Port.Read(got, 1);  // takes the whole answer off the line, keeps five bytes
  ASSERT_EQ(Port.InputCount(), 5);

  std::atomic<int> calls{0};
  std::atomic<int32_t> lastCount{0};
  Port.SetOnRxChar([&](ISerialPort*, int32_t count) {
    lastCount = count;
    ++calls;
  });
  WaitUntil([&] { return calls > 0; });
  EXPECT_EQ(lastCount, 5);

  ExpectNoMoreCallsWhileNobodyReads(calls);
}

TEST_F(SerialPortTest, HandlerReadsWhatWasAnnouncedAndItsErrorsAreLoggedNotFatal) {
  TLogCapture log;

  std::mutex lock;
  std::string received;
  std::atomic<int> calls{0};
  Port.SetOnRxChar([&](ISerialPort* sender, int32_t count) {
    if (++calls == 1) throw Exception("boom");
    std::string data;
    sender->Read(data, count);
    std::lock_guard guard(lock);
    received += data;
  });
  Port.Open();
  Line.Send("x");
  WaitUntil([&] { return calls > 0; });
  Line.Send("menu");
  WaitUntil([&] {
    std::lock_guard guard(lock);
    return received.size() >= 5;
  });
  Port.Close();
  EXPECT_EQ(received, "xmenu");

  const std::string text = log.Text();
  EXPECT_NE(text.find("[ERROR] TCommEventThread TCommEventThread.DoOnSignal: boom"), std::string::npos) << text;
  EXPECT_NE(text.find("[DEBUG] TAsyncSerialPort Open port " + Com.Path("COM5")), std::string::npos);
}

TEST_F(SerialPortTest, CloseWaitsForTheRunningHandler) {
  std::atomic<bool> inside{false}, finished{false};
  Port.SetOnRxChar([&](ISerialPort*, int32_t) {
    inside = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    finished = true;
  });
  Port.Open();
  Line.Send("x");
  WaitUntil([&] { return inside.load(); });
  ASSERT_TRUE(inside);
  Port.Close();
  EXPECT_TRUE(finished);
  EXPECT_FALSE(Port.IsOpen());
}

// ---------------------------------------------------------------- COM port list

TEST(ComPortListTest, ListsFolderEntriesByNumber) {
  testpty::TComDir com;
  com.Add(10);
  com.Add(2);
  com.Add(33);
  com.Link(4, "/nonexistent/tty");          // a dangling link: not present
  com.Link(3, "/dev/null");                  // any character device counts
  symlink("/dev/null", com.Path("COM05").c_str());   // not the name COM5 would open
  symlink("/dev/null", com.Path("COMx").c_str());
  symlink("/dev/null", com.Path("COM0").c_str());
  std::ofstream(com.Path("COM7")) << "a plain file";

  TComPortList list;
  list.push_back({"stale", 99});
  GetComPortList(list);
  std::vector<std::string> names;
  for (const auto& item : list) names.push_back(item.Name + "=" + std::to_string(item.Number));
  EXPECT_EQ(names, (std::vector<std::string>{"COM2=2", "COM3=3", "COM10=10", "COM33=33"}));
}

TEST(ComPortListTest, SystemPortsAreNumberedUartsFirstThenUsbThenAcm) {
  testpty::TComDir root;  // a scratch folder standing in for /sys/class/tty and /dev
  std::string sys = root.Path("sys"), dev = root.Path("dev");
  std::filesystem::create_directories(sys);
  std::filesystem::create_directories(dev);
  auto tty = [&](const std::string& name, const char* uartType) {
    std::filesystem::create_directories(sys + "/" + name);
    if (uartType) std::ofstream(sys + "/" + name + "/type") << uartType << "\n";
    symlink("/dev/null", (dev + "/" + name).c_str());
  };
  tty("ttyS10", "4");
  tty("ttyS1", "0");  // a slot without a UART
  tty("ttyS0", "4");
  tty("ttyS2", "1");
  tty("ttyACM0", nullptr);
  tty("ttyUSB1", nullptr);
  tty("ttyUSB0", nullptr);
  tty("tty5", nullptr);
  std::filesystem::create_directories(sys + "/ttyUSB9");  // no device node

  std::vector<std::string> got;
  for (const auto& e : platform::ListSystemComPorts(sys, dev))
    got.push_back("COM" + std::to_string(e.Number) + "=" +
                  std::filesystem::path(e.Path).filename().string());
  EXPECT_EQ(got, (std::vector<std::string>{"COM1=ttyS0", "COM2=ttyS2", "COM3=ttyS10",
                                            "COM4=ttyUSB0", "COM5=ttyUSB1", "COM6=ttyACM0"}));
}

}  // namespace
