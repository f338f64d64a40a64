#include <gtest/gtest.h>

#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/LogCapture.h"
#include "comm/TaskState.h"
#include "support/ThrownMessage.h"
#include "BootMe.h"
#include "wince/BootMeWaiter.h"
#include "wince/WSAError.h"

namespace {

// Sends datagrams to the waiter's port once it is bound.
void SendWhenBound(TBootMeWaiter& waiter, platform::TUdpSocket& from, std::vector<std::string> packets) {
  for (int i = 0; i < 200 && waiter.BoundPort() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  for (const std::string& p : packets) from.SendTo(p, {platform::InetAddr("127.0.0.1"), waiter.BoundPort()});
}

using testexc::Message;
using TMac = std::array<uint8_t, 6>;

// The terminal's announcement, as the simulator (the terminal's side) makes it.
std::string BootMe(const TMac& mac) {
  sim::BootMeInfo info;
  info.Mac = mac;
  return sim::BootMePacket(info);
}

// A terminal's socket on its own loopback address.
struct TTerminal : platform::TUdpSocket {
  explicit TTerminal(const char* address) {
    EXPECT_TRUE(Create());
    EXPECT_TRUE(Bind(platform::InetAddr(address), 0));
  }
};

constexpr TMac kMac{0x02, 0x00, 0x5C, 0x4A, 0x12, 0x34};
constexpr TMac kOtherMac{0x02, 0x00, 0x5C, 0x4A, 0x12, 0x35};

}  // namespace

TEST(WinceBootMeWaiter, BootMeGivesTheSendersAddressAndPort) {
  TLogCapture log;
  TTaskState state;
  TBootMeWaiter waiter;
  waiter.Port = 0;
  waiter.RepeatCount = 5;
  waiter.MAC = kMac;
  TTerminal terminal("127.0.0.7");
  const std::string bootMe = BootMe(kMac);
  std::thread t([&] { SendWhenBound(waiter, terminal, {bootMe}); });
  waiter.WaitBootMe(2000, state);
  t.join();
  EXPECT_EQ(waiter.DeviceIP, "127.0.0.7");
  EXPECT_EQ(waiter.DevicePort, terminal.LocalPort());
  EXPECT_EQ(waiter.BootMe.MAC, kMac);
  EXPECT_FALSE(waiter.IsOpen());
  EXPECT_EQ(log.Count("TBootMeWaiter <- " + StrToHex(bootMe)), 1);
  EXPECT_EQ(log.Count("TBootMeWaiter WaitBootMe: " + StrToHex(bootMe)), 1);
  EXPECT_EQ(log.Count("Boot Me received"), 1);
}

TEST(WinceBootMeWaiter, NoBootMeWithinTheAttempts) {
  TLogCapture log;
  TTaskState state;
  TBootMeWaiter waiter;
  waiter.Port = 0;
  waiter.RepeatCount = 5;
  waiter.DeviceIP = "10.0.0.9";  // a failed wait keeps the previous result
  EXPECT_EQ(Message([&] { waiter.WaitBootMe(100, state); }), "Не получено сообщение \"BootMe\"");
  EXPECT_EQ(log.Count("TBootMeWaiter WaitBootMe\r\n"), 1);
  EXPECT_EQ(log.Count("TBootMeWaiter <- \r\n"), 5);
  EXPECT_EQ(waiter.DeviceIP, "10.0.0.9");
  EXPECT_FALSE(waiter.IsOpen());
}

TEST(WinceBootMeWaiter, OnlyItsTerminalsBootMeEndsAnAttempt) {
  TTaskState state;
  TBootMeWaiter waiter;
  waiter.Port = 0;
  waiter.RepeatCount = 3;
  waiter.MAC = kMac;
  TTerminal other("127.0.0.8");
  // Unrelated datagrams, "EDBG" amid other bytes and another terminal's BOOTME: none is this
  // terminal's, so the three attempts of 300 ms run out in full.
  std::thread t([&] {
    SendWhenBound(waiter, other, {"a", std::string("\x01\x02" "EDBG\x00\x01", 8), BootMe(kOtherMac), "b", "c", "d"});
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Message([&] { waiter.WaitBootMe(300, state); }), "Не получено сообщение \"BootMe\"");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  t.join();

  // Its own BOOTME after all that is taken.
  TTerminal terminal("127.0.0.7");
  std::thread u([&] {
    SendWhenBound(waiter, other, {"a", BootMe(kOtherMac)});
    SendWhenBound(waiter, terminal, {BootMe(kMac)});
  });
  waiter.WaitBootMe(2000, state);
  u.join();
  EXPECT_EQ(waiter.DeviceIP, "127.0.0.7");
}

// A bench: waiters for two terminals on one port, each takes its own terminal's BOOTME
// whichever comes first.
TEST(WinceBootMeWaiter, WaitersOnOnePortTakeTheirOwnTerminalsBootMe) {
  const uint16_t port = [] {
    platform::TUdpSocket probe;
    probe.Create();
    probe.Bind(platform::kInaddrAny, 0);
    return probe.LocalPort();
  }();
  TTaskState stateA, stateB;
  TBootMeWaiter a, b;
  a.Port = b.Port = port;
  a.MAC = kMac;
  b.MAC = kOtherMac;
  TTerminal terminalA("127.0.0.21"), terminalB("127.0.0.22");
  std::string errorA, errorB;
  std::thread waitA([&] { errorA = Message([&] { a.WaitBootMe(2000, stateA); }); });
  std::thread waitB([&] { errorB = Message([&] { b.WaitBootMe(2000, stateB); }); });
  // Both waits hold the port before anything is sent: the BOOTME of B first, then A's.
  for (int i = 0; i < 200 && (a.BoundPort() == 0 || b.BoundPort() == 0); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  SendWhenBound(b, terminalB, {BootMe(kOtherMac)});
  SendWhenBound(a, terminalA, {BootMe(kMac)});
  waitA.join();
  waitB.join();
  EXPECT_EQ(errorA, "");
  EXPECT_EQ(errorB, "");
  EXPECT_EQ(a.DeviceIP, "127.0.0.21");
  EXPECT_EQ(b.DeviceIP, "127.0.0.22");
}

TEST(WinceBootMeWaiter, StopEndsTheWaitAtOnce) {
  TTaskState state;
  state.Start(0);
  TBootMeWaiter waiter;
  waiter.Port = 0;
  waiter.RepeatCount = 5;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    state.Finish("Операция прервана пользователем", false);
    waiter.Cancel();
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Message([&] { waiter.WaitBootMe(10000, state); }), "Операция отменена");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  stopper.join();
  EXPECT_FALSE(waiter.IsOpen());
}

TEST(WinceBootMeWaiter, PortTakenOrForbidden) {
  platform::TUdpSocket holder;
  ASSERT_TRUE(holder.Create());
  ASSERT_TRUE(holder.Bind(platform::kInaddrAny, 0));
  TTaskState state;
  TBootMeWaiter waiter;
  waiter.Port = holder.LocalPort();
  // The port held by another program: the system's text, then in Russian what to do.
  EXPECT_EQ(Message([&] { waiter.WaitBootMe(100, state); }),
            "10048, WSAEADDRINUSE: Address already in use (порт UDP " + std::to_string(waiter.Port) +
                " занят другой программой: закройте её, например другую копию Vorlink или TFTP-сервер)");
  EXPECT_FALSE(waiter.IsOpen());

  // Without the right to bind port 980 the message says which right is missing.
  int start = 1024;
  std::ifstream("/proc/sys/net/ipv4/ip_unprivileged_port_start") >> start;
  if (getuid() != 0 || start <= 980) GTEST_SKIP() << "needs root to drop to an unprivileged user";
  pid_t child = fork();
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    TTaskState s;
    TBootMeWaiter w;
    w.Port = 980;
    std::string m = Message([&] { w.WaitBootMe(100, s); });
    _exit(m.rfind("10013, WSAEACCES: Permission denied (порт UDP 980: нужны права root или CAP_NET_BIND_SERVICE", 0) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}
