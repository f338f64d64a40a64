#include <gtest/gtest.h>

#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/LogCapture.h"
#include "comm/TaskState.h"
#include "support/ThrownMessage.h"
#include "wince/BootMeWaiter.h"

namespace {

// Sends datagrams to the waiter's port once it is bound.
void SendWhenBound(TBootMeWaiter& waiter, platform::TUdpSocket& from, std::vector<std::string> packets) {
  for (int i = 0; i < 200 && waiter.BoundPort() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  for (const std::string& p : packets) from.SendTo(p, {platform::InetAddr("127.0.0.1"), waiter.BoundPort()});
}

using testexc::Message;

}  // namespace

TEST(WinceBootMeWaiter, BootMeGivesTheSendersAddressAndPort) {
  TLogCapture log;
  TTaskState state;
  TBootMeWaiter waiter;
  waiter.Port = 0;
  waiter.RepeatCount = 5;
  platform::TUdpSocket terminal;
  ASSERT_TRUE(terminal.Create());
  ASSERT_TRUE(terminal.Bind(platform::InetAddr("127.0.0.7"), 0));
  // "EDBG" in the middle of other bytes counts.
  std::thread t([&] { SendWhenBound(waiter, terminal, {std::string("\x01\x02" "EDBG\x00\x01", 8)}); });
  waiter.WaitBootMe(2000, state);
  t.join();
  EXPECT_EQ(waiter.DeviceIP, "127.0.0.7");
  EXPECT_EQ(waiter.DevicePort, terminal.LocalPort());
  EXPECT_FALSE(waiter.IsOpen());
  EXPECT_EQ(log.Count("TBootMeWaiter <- 01 02 45 44 42 47 00 01"), 1);
  EXPECT_EQ(log.Count("TBootMeWaiter WaitBootMe: 01 02 45 44 42 47 00 01"), 1);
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

  // Unrelated datagrams end attempts early and use them up.
  platform::TUdpSocket other;
  ASSERT_TRUE(other.Create());
  waiter.RepeatCount = 3;
  std::thread t([&] { SendWhenBound(waiter, other, {"a", "b", "c"}); });
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Message([&] { waiter.WaitBootMe(5000, state); }), "Не получено сообщение \"BootMe\"");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
  t.join();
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
  EXPECT_EQ(Message([&] { waiter.WaitBootMe(100, state); }), "10048, WSAEADDRINUSE: Address already in use");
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
