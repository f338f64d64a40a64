#pragma once
// The PC's UDP port of the network download (980), shared by every load of the process: one
// socket, and each datagram handed to the load it belongs to. A BOOTME goes to the load that
// waits for the terminal whose MAC address it names; any other datagram to the transfer
// whose terminal sent it (by its address, and by its transfer port once that is known).
// What no load waits for is dropped with a log line: it never ends or extends a wait.
//
// Each load holds a TNetChannel. The socket is opened by the first channel of a local port
// and closed with the last one. There is no thread of its own: every channel that waits
// watches the socket, and the first to look reads all that is there, keeps its own datagram
// and queues the others' for their channels, waking each (its wake signal). So the system
// wakes the load whose answer came, a load alone reads its replies itself, and no turn to
// read is handed from load to load.
// Threads: a channel is used by one thread at a time, its load's; Wake may be called from
// any thread. Channels of one port may be used from many threads at once.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "platform/UdpSocket.h"

struct TNetRoute {
  enum class TKind { BootMe, Peer };
  TKind Kind = TKind::BootMe;
  std::array<uint8_t, 6> MAC{};  // BootMe: the terminal's; all zero: any terminal's
  uint32_t Address = 0;          // Peer: the terminal's, network byte order
  uint16_t Port = 0;             // Peer: its transfer port; 0 until known (any port)

  static TNetRoute BootMe(const std::array<uint8_t, 6>& mac) { return {TKind::BootMe, mac, 0, 0}; }
  static TNetRoute Peer(uint32_t address) { return {TKind::Peer, {}, address, 0}; }
};

class TNetReceiver;

class TNetChannel {
 public:
  using Clock = std::chrono::steady_clock;
  enum class TResult { Datagram, TimedOut, Woken, Error };
  // The largest datagram taken; a longer one is cut.
  static constexpr size_t kMaxDatagram = 1024;

  TNetChannel() = default;
  ~TNetChannel() { Close(); }
  TNetChannel(const TNetChannel&) = delete;
  TNetChannel& operator=(const TNetChannel&) = delete;

  // Joins the receiver of the local port, the first to join opening it (bound to any local
  // address, broadcasts allowed); 0: a receiver of its own on a port the system picks. Raises
  // what the socket's creation or bind raises (the bind's message with BindFailureHint).
  void Open(uint16_t localPort, const TNetRoute& route);
  void Close();
  bool IsOpen() const { return Receiver != nullptr; }
  // The port bound, 0 while closed. Any thread may ask.
  uint16_t LocalPort() const { return Bound.load(std::memory_order_acquire); }
  // A Peer route's transfer port: from now on the terminal's datagrams from other ports are
  // not this channel's.
  void SetPeerPort(uint16_t port);

  // -1 on failure with SocketLastError set, else the bytes sent.
  int SendTo(const std::string& data, const platform::TSockAddrIn& to);
  // The next datagram of this channel; TimedOut at the deadline; Woken while Wake holds;
  // Error: the socket failed (SocketLastError holds its code).
  TResult Receive(std::string& data, platform::TSockAddrIn& from, Clock::time_point deadline);

  // Ends a Receive in progress at once, and makes every later one return Woken, until
  // ResetWake. Any thread.
  void Wake();
  void ResetWake();
  bool IsWoken() const { return Woken.load(std::memory_order_acquire); }

 private:
  friend class TNetReceiver;
  struct TDatagram {
    std::string Data;
    platform::TSockAddrIn From;
  };

  TNetReceiver* Receiver = nullptr;
  TNetRoute Route;  // read by the reading channel under the receiver's lock
  std::atomic<uint16_t> Bound{0};
  // Datagrams another channel read for this one.
  std::mutex Mutex;
  std::deque<TDatagram> Queue;
  std::atomic<bool> Woken{false};
  // Ends this channel's wait on the socket: set by Wake and by each datagram queued here.
  platform::TSocketWake WakeSignal;
};
