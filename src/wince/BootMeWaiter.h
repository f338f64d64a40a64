#pragma once
// Waits for the terminal's BOOTME datagram (EDBG) on the PC's UDP port and records who
// sent it: the TFTP sender's peer and the address the ARP step pins. The port is shared
// with every other load of the process (TNetChannel): only a BOOTME that names this
// terminal's MAC address reaches the wait, so another terminal's announcement is not taken
// and a datagram that is no BOOTME does not use up an attempt.
// Threads: WaitBootMe runs on the loader's worker thread; Cancel may come from any thread
// and wakes the wait at once (the task state's stop then ends it).

#include <array>
#include <cstdint>
#include <string>

#include "core/Exceptions.h"
#include "core/untLogger.h"
#include "platform/UdpSocket.h"
#include "wince/EdbgPacket.h"
#include "wince/NetReceiver.h"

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
  bool IsOpen() const { return Channel.IsOpen(); }
  // The next BOOTME of this terminal, or empty after the time-out (or on Cancel).
  std::string Receive(uint32_t timeout);
  static bool IsBootMe(const std::string& data);
  void WaitBootMe(uint32_t timeout, TTaskState& taskState);
  void Cancel() { Channel.Wake(); }
  // The port bound by the current wait (the system's choice when Port is 0), 0 while
  // closed. Any thread may ask: a peer waits for it before it announces itself.
  uint16_t BoundPort() const { return Channel.LocalPort(); }

  uint16_t Port;  // local UDP port, 980 unless VORLINK_NET_PORT says otherwise
  // The terminal's MAC address as its boot menu shows it; all zero: any terminal's BOOTME.
  std::array<uint8_t, 6> MAC{};
  platform::TSockAddrIn PeerAddress;
  int32_t RepeatCount = 10;
  std::string DeviceIP;
  uint32_t DevicePort = 0;
  TBootMe BootMe;  // the last one taken

 private:
  TLogger& GetLogger() { return Logger.Get(); }

  TLoggerHolder Logger{"TBootMeWaiter"};
  TNetChannel Channel;
};
