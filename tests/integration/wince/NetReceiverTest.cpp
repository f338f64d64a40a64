// Loads sharing the PC's UDP port, each with its channel, against terminals on loopback:
// every datagram reaches its own load, and none waits in a queue while its load waits for
// the socket. The terminals are told apart by their ports, as a transfer does once it knows
// its terminal's port (under wine every loopback socket sends from 127.0.0.1).
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/LoopbackPort.h"
#include "wince/NetReceiver.h"

namespace {

using Clock = TNetChannel::Clock;

// A terminal that answers every datagram from the PC with the same bytes, until told to stop.
struct TEchoTerminal {
  platform::TUdpSocket Socket;
  std::atomic<bool> Stop{false};
  std::thread Thread;

  TEchoTerminal() {
    EXPECT_TRUE(Socket.Create());
    EXPECT_TRUE(Socket.Bind(platform::InetAddr("127.0.0.1"), 0));
    Thread = std::thread([this] {
      while (!Stop.load()) {
        if (Socket.WaitReadable(50) != platform::TWaitResult::Readable) continue;
        std::string data;
        platform::TSockAddrIn from;
        if (Socket.ReceiveFrom(data, 1024, from) > 0) Socket.SendTo(data, from);
      }
    });
  }
  ~TEchoTerminal() {
    Stop.store(true);
    Thread.join();
  }
  platform::TSockAddrIn Address() const { return {platform::InetAddr("127.0.0.1"), Socket.LocalPort()}; }
};

}  // namespace

TEST(WinceNetReceiver, LoadsOnOnePortEachGetEveryAnswerOfTheirOwnTerminal) {
  const uint16_t port = testsupport::FreeLoopbackUdpPort();
  constexpr int kLoads = 3, kExchanges = 4000;
  std::vector<std::unique_ptr<TEchoTerminal>> terminals;
  for (int i = 0; i < kLoads; ++i) terminals.push_back(std::make_unique<TEchoTerminal>());
  // Stop-and-wait as a transfer is: each load sends, then waits for its answer. An answer
  // left in a queue while its load reads the socket would show as a wait that runs out.
  std::vector<std::string> faults(kLoads);
  std::vector<std::thread> loads;
  for (int i = 0; i < kLoads; ++i)
    loads.emplace_back([&, i] {
      TNetChannel channel;
      const platform::TSockAddrIn to = terminals[i]->Address();
      channel.Open(port, TNetRoute::Peer(to.Address));
      channel.SetPeerPort(to.Port);
      for (int n = 0; n < kExchanges && faults[i].empty(); ++n) {
        const std::string packet = "load " + std::to_string(i) + " packet " + std::to_string(n);
        if (channel.SendTo(packet, to) < 0) {
          faults[i] = "send failed";
          break;
        }
        std::string data;
        platform::TSockAddrIn from;
        const TNetChannel::TResult got = channel.Receive(data, from, Clock::now() + std::chrono::seconds(2));
        if (got != TNetChannel::TResult::Datagram)
          faults[i] = "exchange " + std::to_string(n) + ": no answer (" + std::to_string(int(got)) + ")";
        else if (data != packet || from.Address != to.Address)
          faults[i] = "exchange " + std::to_string(n) + ": got '" + data + "'";
      }
      channel.Close();
    });
  for (std::thread& t : loads) t.join();
  for (int i = 0; i < kLoads; ++i) EXPECT_EQ(faults[i], "") << "load " << i;
}

TEST(WinceNetReceiver, AStopEndsOnlyItsOwnWaitAndLeavingNeverWaits) {
  const uint16_t port = testsupport::FreeLoopbackUdpPort();
  platform::TUdpSocket terminal;
  ASSERT_TRUE(terminal.Create());
  ASSERT_TRUE(terminal.Bind(platform::InetAddr("127.0.0.1"), 0));
  const uint32_t loopback = platform::InetAddr("127.0.0.1");
  TNetChannel a, b, c;
  a.Open(port, TNetRoute::Peer(loopback));
  b.Open(port, TNetRoute::Peer(loopback));
  c.Open(port, TNetRoute::Peer(loopback));
  // a's and c's terminals never send.
  a.SetPeerPort(terminal.LocalPort() + 1);
  b.SetPeerPort(terminal.LocalPort());
  c.SetPeerPort(terminal.LocalPort() + 2);
  const auto start = Clock::now();
  auto waitOn = [](TNetChannel& channel, TNetChannel::TResult& result, std::string& data) {
    platform::TSockAddrIn from;
    result = channel.Receive(data, from, Clock::now() + std::chrono::seconds(20));
  };
  TNetChannel::TResult resultA{}, resultB{};
  std::string dataA, dataB;
  std::thread waitA([&] { waitOn(a, resultA, dataA); });
  std::thread waitB([&] { waitOn(b, resultB, dataB); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // both wait on the socket
  // A channel leaves while others wait: at once.
  c.Close();
  // a is stopped; b, still waiting, gets its datagram.
  a.Wake();
  waitA.join();
  EXPECT_EQ(resultA, TNetChannel::TResult::Woken);
  terminal.SendTo("for b", {loopback, port});
  waitB.join();
  EXPECT_EQ(resultB, TNetChannel::TResult::Datagram);
  EXPECT_EQ(dataB, "for b");
  // b waits again, a leaves meanwhile; a stop ends b's wait, and the last to leave frees the port.
  std::thread again([&] { waitOn(b, resultB, dataB); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  a.Close();
  b.Wake();
  again.join();
  EXPECT_EQ(resultB, TNetChannel::TResult::Woken);
  b.Close();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
  platform::TUdpSocket rebind;
  ASSERT_TRUE(rebind.Create());
  EXPECT_TRUE(rebind.Bind(platform::kInaddrAny, port));
}
