#include "platform/UdpSocket.h"

#include <winsock2.h>
#include <windows.h>

#include <cerrno>

// Winsock 1.1 calls (socket, bind, setsockopt, select, recvfrom, sendto, closesocket),
// started once per process and cleaned up at exit. Error codes are Winsock's own.

namespace platform {
namespace {

// SIO_UDP_CONNRESET: without it an ICMP "port unreachable" after a send fails the next
// recvfrom with WSAECONNRESET, where the other systems (and the protocol's repeats) expect
// silence until the time-out.
constexpr DWORD kSioUdpConnReset = 0x9800000C;

class TWinsock {
 public:
  TWinsock() {
    WSADATA data;
    Result = WSAStartup(MAKEWORD(1, 1), &data);
  }
  ~TWinsock() {
    if (Result == 0) WSACleanup();
  }
  int Result = 0;
};

// 0 once Winsock runs, else the WSAStartup result (also left as the last socket error).
int StartWinsock() {
  static TWinsock winsock;
  if (winsock.Result != 0) WSASetLastError(winsock.Result);
  return winsock.Result;
}

SOCKET AsSocket(intptr_t fd) { return static_cast<SOCKET>(fd); }

sockaddr_in ToSockAddr(const TSockAddrIn& a) {
  sockaddr_in s;
  ZeroMemory(&s, sizeof s);
  s.sin_family = AF_INET;
  s.sin_port = htons(a.Port);
  s.sin_addr.s_addr = a.Address;
  return s;
}

// A socket of the program's own: not inherited by child processes.
intptr_t NewUdpSocket() {
  if (StartWinsock() != 0) return -1;
  SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return -1;
  SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  BOOL report = FALSE;
  DWORD ignored = 0;
  WSAIoctl(s, kSioUdpConnReset, &report, sizeof report, nullptr, 0, &ignored, nullptr, nullptr);
  return static_cast<intptr_t>(s);
}

}  // namespace

uint32_t InetAddr(const std::string& text) {
  if (text.empty() || StartWinsock() != 0) return kInaddrNone;
  return inet_addr(text.c_str());
}

std::string InetNtoa(uint32_t address) {
  // inet_ntoa's buffer belongs to the calling thread; the text is copied at once.
  in_addr a;
  a.s_addr = address;
  if (StartWinsock() != 0) return {};
  const char* text = inet_ntoa(a);
  return text ? text : "";
}

int SocketLastError() { return WSAGetLastError(); }
void SetSocketLastError(int code) { WSASetLastError(code); }

bool LowPortsNeedRights() { return false; }

int WSACodeFromErrno(int error) {
  // Winsock reports its own codes; this maps the C runtime's errno values that have a
  // Winsock counterpart (the POSIX supplement of the Windows errno.h).
  struct Pair {
    int Errno;
    int Code;
  };
  static const Pair kTable[] = {
      {EINTR, WSAEINTR},           {EBADF, WSAEBADF},
      {EACCES, WSAEACCES},         {EPERM, WSAEACCES},
      {EFAULT, WSAEFAULT},         {EINVAL, WSAEINVAL},
      {EMFILE, WSAEMFILE},         {ENFILE, WSAEMFILE},
      {EWOULDBLOCK, WSAEWOULDBLOCK}, {EAGAIN, WSAEWOULDBLOCK},
      {EINPROGRESS, WSAEINPROGRESS}, {EALREADY, WSAEALREADY},
      {ENOTSOCK, WSAENOTSOCK},     {EDESTADDRREQ, WSAEDESTADDRREQ},
      {EMSGSIZE, WSAEMSGSIZE},     {EPROTOTYPE, WSAEPROTOTYPE},
      {ENOPROTOOPT, WSAENOPROTOOPT}, {EPROTONOSUPPORT, WSAEPROTONOSUPPORT},
      {EOPNOTSUPP, WSAEOPNOTSUPP}, {EAFNOSUPPORT, WSAEAFNOSUPPORT},
      {EADDRINUSE, WSAEADDRINUSE}, {EADDRNOTAVAIL, WSAEADDRNOTAVAIL},
      {ENETDOWN, WSAENETDOWN},     {ENETUNREACH, WSAENETUNREACH},
      {ENETRESET, WSAENETRESET},   {ECONNABORTED, WSAECONNABORTED},
      {ECONNRESET, WSAECONNRESET}, {ENOBUFS, WSAENOBUFS},
      {ENOMEM, WSAENOBUFS},        {EISCONN, WSAEISCONN},
      {ENOTCONN, WSAENOTCONN},     {ETIMEDOUT, WSAETIMEDOUT},
      {ECONNREFUSED, WSAECONNREFUSED}, {ELOOP, WSAELOOP},
      {ENAMETOOLONG, WSAENAMETOOLONG}, {EHOSTUNREACH, WSAEHOSTUNREACH},
      {ENOTEMPTY, WSAENOTEMPTY},
  };
  if (error == 0) return 0;
  for (const Pair& p : kTable)
    if (p.Errno == error) return p.Code;
  return WSAEINVAL;
}

// The wake signal is a UDP socket bound to the loopback address that sends itself one
// datagram: select() waits on sockets only, and this keeps the wait a Winsock 1.1 select.
TSocketWake::TSocketWake() {
  Fd = NewUdpSocket();
  if (Fd == -1) return;
  SOCKET s = AsSocket(Fd);
  sockaddr_in self = ToSockAddr({htonl(INADDR_LOOPBACK), 0});
  u_long nonBlocking = 1;
  if (bind(s, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0 ||
      ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
    closesocket(s);
    Fd = -1;
  }
}

TSocketWake::~TSocketWake() {
  if (Fd != -1) closesocket(AsSocket(Fd));
}

void TSocketWake::Set() {
  if (Fd == -1) return;
  SOCKET s = AsSocket(Fd);
  sockaddr_in self;
  int length = sizeof self;
  if (getsockname(s, reinterpret_cast<sockaddr*>(&self), &length) != 0) return;
  const int keep = WSAGetLastError();  // Set runs on other threads' behalf; leave theirs
  sendto(s, "w", 1, 0, reinterpret_cast<sockaddr*>(&self), sizeof self);
  WSASetLastError(keep);
}

void TSocketWake::Reset() {
  if (Fd == -1) return;
  const int keep = WSAGetLastError();
  char buf[16];
  while (recv(AsSocket(Fd), buf, sizeof buf, 0) > 0) {
  }
  WSASetLastError(keep);
}

bool TSocketWake::IsSet() const {
  if (Fd == -1) return false;
  fd_set read;
  FD_ZERO(&read);
  FD_SET(AsSocket(Fd), &read);
  timeval none{0, 0};
  return select(0, &read, nullptr, nullptr, &none) > 0;
}

bool TUdpSocket::Create() {
  Close();
  Fd = NewUdpSocket();
  return Fd != -1;
}

bool TUdpSocket::Bind(uint32_t address, uint16_t port) {
  sockaddr_in s = ToSockAddr({address, port});
  return bind(AsSocket(Fd), reinterpret_cast<sockaddr*>(&s), sizeof s) == 0;
}

bool TUdpSocket::SetBroadcast(bool enabled) {
  int32_t value = enabled ? 1 : 0;
  return setsockopt(AsSocket(Fd), SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&value),
                    sizeof value) == 0;
}

void TUdpSocket::Close() {
  if (Fd != -1) closesocket(AsSocket(Fd));
  Fd = -1;
}

uint16_t TUdpSocket::LocalPort() const {
  sockaddr_in s;
  int length = sizeof s;
  if (Fd == -1 || getsockname(AsSocket(Fd), reinterpret_cast<sockaddr*>(&s), &length) != 0)
    return 0;
  return ntohs(s.sin_port);
}

TWaitResult TUdpSocket::WaitReadable(uint32_t timeoutMs, const TSocketWake* wake) {
  fd_set read;
  FD_ZERO(&read);
  FD_SET(AsSocket(Fd), &read);
  const bool withWake = wake && wake->Handle() != -1;
  if (withWake) FD_SET(AsSocket(wake->Handle()), &read);
  // Whole seconds, and the rest of the milliseconds as microseconds.
  timeval t;
  t.tv_sec = static_cast<long>(timeoutMs / 1000);
  t.tv_usec = static_cast<long>((timeoutMs % 1000) * 1000);
  int n = select(0, &read, nullptr, nullptr, &t);
  if (n == SOCKET_ERROR) return TWaitResult::Error;
  if (n == 0) return TWaitResult::TimedOut;
  if (withWake && FD_ISSET(AsSocket(wake->Handle()), &read)) return TWaitResult::Woken;
  return TWaitResult::Readable;
}

int TUdpSocket::ReceiveFrom(std::string& data, size_t maxSize, TSockAddrIn& from) {
  data.resize(maxSize);
  sockaddr_in s;
  ZeroMemory(&s, sizeof s);
  int length = sizeof s;
  int n = recvfrom(AsSocket(Fd), data.data(), static_cast<int>(maxSize), 0,
                   reinterpret_cast<sockaddr*>(&s), &length);
  if (n == SOCKET_ERROR) {
    // A datagram longer than the buffer arrives cut to its size, as on the other
    // systems; Winsock fills the buffer and says WSAEMSGSIZE.
    if (WSAGetLastError() != WSAEMSGSIZE) {
      data.clear();
      return -1;
    }
    n = static_cast<int>(maxSize);
  }
  data.resize(static_cast<size_t>(n));
  from.Address = s.sin_addr.s_addr;
  from.Port = ntohs(s.sin_port);
  return n;
}

int TUdpSocket::SendTo(const std::string& data, const TSockAddrIn& to) {
  sockaddr_in s = ToSockAddr(to);
  int n = sendto(AsSocket(Fd), data.data(), static_cast<int>(data.size()), 0,
                 reinterpret_cast<sockaddr*>(&s), sizeof s);
  return n == SOCKET_ERROR ? -1 : n;
}

}  // namespace platform
