#pragma once
// Waits for the terminal's BOOTME datagram (EDBG) on the PC's UDP port and records who
// sent it: the TFTP sender's peer and the address the ARP step pins.
// Threads: WaitBootMe runs on the loader's worker thread; Cancel may come from any thread
// and wakes the wait at once (the task state's stop then ends it).

#include <atomic>
#include <cstdint>
#include <string>

#include "core/Exceptions.h"
#include "core/untLogger.h"
#include "platform/UdpSocket.h"

class TTaskState;

class EBootMeWaiterException : public Exception {
 public:
  using Exception::Exception;
};

class TBootMeWaiter {
 public:
  TBootMeWaiter();
  ~TBootMeWaiter() { Close(); }
  TBootMeWaiter(const TBootMeWaiter&) = delete;
  TBootMeWaiter& operator=(const TBootMeWaiter&) = delete;

  void Open();
  void Close();
  bool IsOpen() const { return Socket.IsOpen(); }
  bool CanRead(uint32_t timeout);
  std::string Receive(uint32_t timeout);
  static bool IsBootMe(const std::string& data);
  void WaitBootMe(uint32_t timeout, TTaskState& taskState);
  void Cancel() { Wake.Set(); }
  // The port bound by the current wait (the system's choice when Port is 0), 0 while
  // closed. Any thread may ask: a peer waits for it before it announces itself.
  uint16_t BoundPort() const { return Bound.load(std::memory_order_acquire); }

  uint16_t Port;  // local UDP port, 980 unless VORLINK_NET_PORT says otherwise
  platform::TSockAddrIn PeerAddress;
  int32_t RepeatCount = 10;
  std::string DeviceIP;
  uint32_t DevicePort = 0;

 private:
  TLogger& GetLogger() { return Logger.Get(); }

  TLoggerHolder Logger{"TBootMeWaiter"};
  platform::TUdpSocket Socket;
  platform::TSocketWake Wake;
  std::atomic<uint16_t> Bound{0};
};
