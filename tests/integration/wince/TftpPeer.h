#pragma once
// A scripted TFTP server on loopback that plays the terminal's side of a write: it listens
// on one port (the terminal's 980), answers from a transfer port of its own, and injects
// the faults a test asks for. Written from the packet layouts of RFC 1350/2347/2348; its
// BOOTME is the simulator's (the terminal's side, written apart from the program).

#include <atomic>
#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "BootMe.h"
#include "platform/UdpSocket.h"

class TTftpPeer {
 public:
  // LateBootMe: one more BOOTME to the client before the option acknowledgement.
  enum class TWrqReply { OptionAck, PlainAck, Error, LateBootMe, Silence, RawOptionAck };
  struct TOptions {
    TWrqReply WrqReply = TWrqReply::OptionAck;
    int BlockSizeLimit = 1468;     // the OACK gives min(requested, limit)
    std::string RawOptionAck{};    // for RawOptionAck: the bytes after the opcode
    std::string ErrorText = "access violation";
    int ErrorAtBlock = 0;          // answer this data block with an error packet
    int SilenceFromBlock = 0;      // no more answers from this block on
    std::map<int, int> DropBlock{};// block -> how many times its data is dropped
    int StaleAckAt = 0;            // before the right ack of this block, ack the previous one
    bool ForeignHost = false;      // before each ack, junk from 127.0.0.2 to the client
    bool ForeignPort = false;      // before each ack, junk from the listen port to the client
    int RepeatAckMs = 0;           // while silent, the last ack again this often (as tftpd-hpa does)
    int AckDelayMs = 0;            // every ack this late
    std::map<int, int> SlowAck{};  // block -> every ack of it this late instead
  };

  explicit TTftpPeer(TOptions options) : Options(std::move(options)) {
    Listen.Create();
    Listen.Bind(platform::InetAddr("127.0.0.1"), 0);
    Transfer.Create();
    Transfer.Bind(platform::InetAddr("127.0.0.1"), 0);
    Foreign.Create();
    Foreign.Bind(platform::InetAddr("127.0.0.2"), 0);
    Thread = std::thread([this] { Run(); });
  }
  ~TTftpPeer() { Join(); }

  // Lets the last packets in flight arrive, then ends the peer; read the results after it.
  void Join() {
    if (!Thread.joinable()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Stop.store(true);
    Thread.join();
  }

  uint16_t ListenPort() const { return Listen.LocalPort(); }
  // The terminal's announcement with its MAC address, from the port it takes the write
  // request on, repeated every 200 ms until the write request comes (as the terminal does,
  // once a second).
  void SendBootMe(uint16_t pcPort, const uint8_t* mac) {
    std::copy(mac, mac + 6, BootMe.Mac.begin());
    BootMe.Ip = 0x7F000001;
    BootMeTo.store(pcPort);
  }

  // Results, read after Join.
  std::string Request;         // the write request as received
  std::string Received;        // the data in block order
  std::map<int, int> DataSeen;  // wire block number -> times received
  int DataPackets = 0;
  int Blocks = 0;              // blocks stored; every other data packet was a resend
  bool EndOfImage = false;
  bool WrqSeen = false;
  int BlockSize = 512;
  size_t LastBlockSize = 0;    // data bytes of the last block stored

 private:
  static std::string U16(int v) { return {char((v >> 8) & 0xFF), char(v & 0xFF)}; }
  static int ReadU16(const std::string& s, size_t at) {
    return (static_cast<unsigned char>(s[at]) << 8) | static_cast<unsigned char>(s[at + 1]);
  }
  void Junk(const platform::TSockAddrIn& client) {
    if (Options.ForeignHost) Foreign.SendTo(U16(4) + U16(Expected), client);
    if (Options.ForeignPort) Listen.SendTo(U16(4) + U16(Expected), client);
  }

  void Run() {
    platform::TSockAddrIn client;
    std::string data;
    // The write request.
    auto nextBootMe = std::chrono::steady_clock::now();
    while (!Stop.load()) {
      if (uint16_t to = BootMeTo.load(); to != 0 && std::chrono::steady_clock::now() >= nextBootMe) {
        Listen.SendTo(sim::BootMePacket(BootMe), {platform::InetAddr("127.0.0.1"), to});
        ++BootMe.Sequence;
        nextBootMe += std::chrono::milliseconds(200);
      }
      if (Listen.WaitReadable(20) != platform::TWaitResult::Readable) continue;
      Listen.ReceiveFrom(data, 2048, client);
      if (data.size() < 2 || ReadU16(data, 0) != 2) continue;
      Request = data;
      WrqSeen = true;
      break;
    }
    if (Stop.load()) return;
    size_t pos = Request.find("blksize");
    int requested = 512;
    if (pos != std::string::npos) requested = std::stoi(Request.substr(pos + 8));
    switch (Options.WrqReply) {
      case TWrqReply::LateBootMe:
        Listen.SendTo(sim::BootMePacket(BootMe), client);
        [[fallthrough]];
      case TWrqReply::OptionAck:
        BlockSize = std::min(requested, Options.BlockSizeLimit);
        Transfer.SendTo(U16(6) + "blksize" + '\0' + std::to_string(BlockSize) + '\0', client);
        break;
      case TWrqReply::RawOptionAck:
        Transfer.SendTo(U16(6) + Options.RawOptionAck, client);
        break;
      case TWrqReply::PlainAck:
        Transfer.SendTo(U16(4) + U16(0), client);
        break;
      case TWrqReply::Error:
        Transfer.SendTo(U16(5) + U16(2) + Options.ErrorText + '\0', client);
        return;
      case TWrqReply::Silence:
        return;
    }
    std::map<int, int> drops = Options.DropBlock;
    int block = 0;  // blocks stored so far (not wrapped)
    auto nextRepeat = std::chrono::steady_clock::now();
    using clock = std::chrono::steady_clock;
    std::deque<std::pair<clock::time_point, std::string>> late;  // in the order they are due
    auto ack = [&](int wire) {
      auto slow = Options.SlowAck.find(wire);
      int delay = slow != Options.SlowAck.end() ? slow->second : Options.AckDelayMs;
      if (delay == 0) Transfer.SendTo(U16(4) + U16(wire), client);
      else late.emplace_back(clock::now() + std::chrono::milliseconds(delay), U16(4) + U16(wire));
      std::stable_sort(late.begin(), late.end(), [](auto& a, auto& b) { return a.first < b.first; });
    };
    while (!Stop.load()) {
      while (!late.empty() && late.front().first <= clock::now()) {
        Transfer.SendTo(late.front().second, client);
        late.pop_front();
      }
      if (Options.RepeatAckMs && block > 0 && std::chrono::steady_clock::now() >= nextRepeat) {
        Transfer.SendTo(U16(4) + U16(block & 0xFFFF), client);
        nextRepeat = std::chrono::steady_clock::now() + std::chrono::milliseconds(Options.RepeatAckMs);
      }
      if (Transfer.WaitReadable(Options.RepeatAckMs || !late.empty() ? 1 : 50) != platform::TWaitResult::Readable)
        continue;
      platform::TSockAddrIn from;
      Transfer.ReceiveFrom(data, 70000, from);
      if (data.size() == 11 && data.compare(0, 4, "EDBG") == 0) {
        EndOfImage = true;
        continue;
      }
      if (data.size() < 4 || ReadU16(data, 0) != 3) continue;
      ++DataPackets;
      int wire = ReadU16(data, 2);
      int next = block + 1;
      Expected = next & 0xFFFF;
      ++DataSeen[wire];
      if (Options.SilenceFromBlock && next >= Options.SilenceFromBlock) continue;
      if (wire == Expected && drops[next] > 0) {
        --drops[next];
        continue;
      }
      if (wire == Expected && Options.ErrorAtBlock == next) {
        Transfer.SendTo(U16(5) + U16(3) + "disk full" + '\0', client);
        continue;
      }
      if (wire == Expected) {
        Received += data.substr(4);
        LastBlockSize = data.size() - 4;
        block = next;
        Blocks = block;
        Junk(client);
        if (Options.StaleAckAt == next) Transfer.SendTo(U16(4) + U16((next - 1) & 0xFFFF), client);
        ack(wire);
      } else {
        // A repeat of the block already stored: its ack got lost, ack it again.
        ack(wire);
      }
    }
  }

  TOptions Options;
  platform::TUdpSocket Listen, Transfer, Foreign;
  std::atomic<bool> Stop{false};
  std::atomic<uint16_t> BootMeTo{0};
  sim::BootMeInfo BootMe;  // written before BootMeTo
  int Expected = 1;
  std::thread Thread;
};
