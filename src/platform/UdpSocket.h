#pragma once
// IPv4 UDP sockets as the Windows CE loader uses them (Winsock 1.1 on Windows, BSD sockets
// here). Every failing call leaves its Winsock error code (WSAE*, e.g. 10048 for an address
// in use) as the calling thread's last socket error, so the error texts read the same on
// both systems.
// Threads: WaitReadable, ReceiveFrom and SendTo of one socket may run on several threads at
// once (the loads sharing the PC's port all wait on it); Create, Bind and Close while no other
// thread uses it. TSocketWake::Set may be called from any thread and wakes a WaitReadable in
// progress.

#include <cstdint>
#include <string>

namespace platform {

// Address in network byte order, port in host byte order.
struct TSockAddrIn {
  uint32_t Address = 0;
  uint16_t Port = 0;
};

constexpr uint32_t kInaddrNone = 0xFFFFFFFFu;  // what InetAddr gives for a bad text
constexpr uint32_t kInaddrAny = 0;

// Dotted decimal to an address in network byte order; kInaddrNone when not an address
// (255.255.255.255 reads the same, as with inet_addr).
uint32_t InetAddr(const std::string& text);
std::string InetNtoa(uint32_t address);

// The calling thread's last socket error as a Winsock code (0: none).
int SocketLastError();
void SetSocketLastError(int code);
// The Winsock code for an errno value (the matching WSAE*; values without a counterpart
// map to WSAEINVAL).
int WSACodeFromErrno(int error);

// Whether binding a port below 1024 takes rights of its own (root or CAP_NET_BIND_SERVICE
// here). Windows has no such ports: there access denied (WSAEACCES) on a bind means that
// another program holds the port for itself (SO_EXCLUSIVEADDRUSE).
bool LowPortsNeedRights();

// A wake-up signal for WaitReadable: an eventfd here; on Windows a non-blocking UDP socket
// on the loopback address that sends itself a datagram, as select() waits on sockets only.
class TSocketWake {
 public:
  TSocketWake();
  ~TSocketWake();
  TSocketWake(const TSocketWake&) = delete;
  TSocketWake& operator=(const TSocketWake&) = delete;
  void Set();
  void Reset();
  bool IsSet() const;
  intptr_t Handle() const { return Fd; }

 private:
  intptr_t Fd = -1;  // the eventfd here, the loopback SOCKET on Windows
};

enum class TWaitResult { Readable, TimedOut, Woken, Error };

class TUdpSocket {
 public:
  TUdpSocket() = default;
  ~TUdpSocket() { Close(); }
  TUdpSocket(const TUdpSocket&) = delete;
  TUdpSocket& operator=(const TUdpSocket&) = delete;

  // Each returns false on failure with SocketLastError set.
  bool Create();
  bool Bind(uint32_t address, uint16_t port);
  bool SetBroadcast(bool enabled);
  void Close();
  bool IsOpen() const { return Fd >= 0; }
  // The local port actually bound (the system's choice after binding port 0).
  uint16_t LocalPort() const;

  // Waits until a datagram can be read, the time-out passes or wake is set.
  TWaitResult WaitReadable(uint32_t timeoutMs, const TSocketWake* wake = nullptr);
  // One datagram of at most maxSize bytes; -1 on failure.
  int ReceiveFrom(std::string& data, size_t maxSize, TSockAddrIn& from);
  // -1 on failure, else the bytes sent.
  int SendTo(const std::string& data, const TSockAddrIn& to);

 private:
  intptr_t Fd = -1;  // a descriptor here, a SOCKET on Windows
};

}  // namespace platform
