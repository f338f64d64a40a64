/*
 * Wraps IPv4 datagram sockets in POSIX calls while reporting errors as Winsock numbers. A failing
 * socket call passes errno through one table into a per-thread slot, which callers read after a
 * false, -1 or Error result; success leaves the old code there. A receiver typically creates and
 * binds a socket, waits for a datagram or a wake event, then receives. Addresses stay in network
 * byte order throughout, while ports are in host order outside the system calls.
 */
#include "platform/UdpSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

thread_local int LastError = 0;

// Must run straight after the failed call, before anything else can change errno.
void Fail() { LastError = WSACodeFromErrno(errno); }

sockaddr_in ToSockAddr(const TSockAddrIn& a) {
  sockaddr_in s{};
  s.sin_family = AF_INET;
  s.sin_port = htons(a.Port);
  s.sin_addr.s_addr = a.Address;
  return s;
}

}  // namespace

uint32_t InetAddr(const std::string& text) {
  in_addr a{};
  // inet_aton accepts the same shorthand forms as inet_addr ("10.1", octal, hex).
  if (text.empty() || inet_aton(text.c_str(), &a) == 0) return kInaddrNone;
  return a.s_addr;
}

std::string InetNtoa(uint32_t address) {
  char buf[INET_ADDRSTRLEN] = {};
  in_addr a{};
  a.s_addr = address;
  inet_ntop(AF_INET, &a, buf, sizeof buf);
  return buf;
}

int SocketLastError() { return LastError; }
void SetSocketLastError(int code) { LastError = code; }

bool LowPortsNeedRights() { return true; }

// The first match wins, so errno names sharing one value, as EAGAIN and EWOULDBLOCK do on Linux,
// can both be listed; a switch would reject the duplicate.
int WSACodeFromErrno(int error) {
  struct Pair {
    int Errno;
    int Code;
  };
  static const Pair kTable[] = {
      {EINTR, 10004},        {EBADF, 10009},          {EACCES, 10013},       {EPERM, 10013},
      {EFAULT, 10014},       {EINVAL, 10022},         {EMFILE, 10024},       {ENFILE, 10024},
      {EWOULDBLOCK, 10035},  {EAGAIN, 10035},         {EINPROGRESS, 10036},  {EALREADY, 10037},
      {ENOTSOCK, 10038},     {EDESTADDRREQ, 10039},   {EMSGSIZE, 10040},     {EPROTOTYPE, 10041},
      {ENOPROTOOPT, 10042},  {EPROTONOSUPPORT, 10043}, {ESOCKTNOSUPPORT, 10044},
      {EOPNOTSUPP, 10045},   {EPFNOSUPPORT, 10046},   {EAFNOSUPPORT, 10047}, {EADDRINUSE, 10048},
      {EADDRNOTAVAIL, 10049}, {ENETDOWN, 10050},      {ENETUNREACH, 10051},  {ENETRESET, 10052},
      {ECONNABORTED, 10053}, {ECONNRESET, 10054},     {ENOBUFS, 10055},      {ENOMEM, 10055},
      {EISCONN, 10056},      {ENOTCONN, 10057},       {ESHUTDOWN, 10058},    {ETOOMANYREFS, 10059},
      {ETIMEDOUT, 10060},    {ECONNREFUSED, 10061},   {ELOOP, 10062},        {ENAMETOOLONG, 10063},
      {EHOSTDOWN, 10064},    {EHOSTUNREACH, 10065},   {ENOTEMPTY, 10066},    {EUSERS, 10068},
      {EDQUOT, 10069},       {ESTALE, 10070},         {EREMOTE, 10071},
  };
  if (error == 0) return 0;
  for (const Pair& p : kTable)
    if (p.Errno == error) return p.Code;
  return 10022;  // nothing closer in the Winsock set
}

TSocketWake::TSocketWake() { Fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }

TSocketWake::~TSocketWake() {
  if (Fd >= 0) close(Fd);
}

// Repeated calls before a Reset add up in the eventfd counter and still count as one wake.
void TSocketWake::Set() {
  uint64_t one = 1;
  if (Fd >= 0) (void)!write(Fd, &one, sizeof one);
}

// One read takes the whole counter back to zero; when nothing is set, the non-blocking descriptor
// returns at once.
void TSocketWake::Reset() {
  uint64_t value;
  if (Fd >= 0) (void)!read(Fd, &value, sizeof value);
}

// A poll with zero timeout only looks, so the event stays set.
bool TSocketWake::IsSet() const {
  pollfd p{static_cast<int>(Fd), POLLIN, 0};
  return Fd >= 0 && poll(&p, 1, 0) > 0;
}

bool TUdpSocket::Create() {
  Close();
  Fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (Fd < 0) {
    Fail();
    return false;
  }
  return true;
}

// Port 0 lets the system choose a free port, which LocalPort then tells.
bool TUdpSocket::Bind(uint32_t address, uint16_t port) {
  sockaddr_in s = ToSockAddr({address, port});
  if (bind(Fd, reinterpret_cast<sockaddr*>(&s), sizeof s) != 0) {
    Fail();
    return false;
  }
  return true;
}

bool TUdpSocket::SetBroadcast(bool enabled) {
  int32_t value = enabled ? 1 : 0;
  if (setsockopt(Fd, SOL_SOCKET, SO_BROADCAST, &value, sizeof value) != 0) {
    Fail();
    return false;
  }
  return true;
}

void TUdpSocket::Close() {
  if (Fd >= 0) close(Fd);
  // With -1 stored, a second Close cannot hit a descriptor number that has since been reused.
  Fd = -1;
}

uint16_t TUdpSocket::LocalPort() const {
  sockaddr_in s{};
  socklen_t len = sizeof s;
  if (Fd < 0 || getsockname(Fd, reinterpret_cast<sockaddr*>(&s), &len) != 0) return 0;
  return ntohs(s.sin_port);
}

// The deadline is fixed once, so interruptions do not stretch the wait: 50 ms interrupted after 20
// polls again for about 30.
TWaitResult TUdpSocket::WaitReadable(uint32_t timeoutMs, const TSocketWake* wake) {
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::milliseconds(timeoutMs);
  pollfd fds[2] = {{static_cast<int>(Fd), POLLIN, 0},
                   {wake ? static_cast<int>(wake->Handle()) : -1, POLLIN, 0}};
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
    int ms = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    int n = poll(fds, wake ? 2 : 1, ms);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail();
      return TWaitResult::Error;
    }
    // The wake is checked first and wins over waiting data. It is not drained here, so until Reset
    // each later wait returns Woken.
    if (wake && (fds[1].revents & POLLIN)) return TWaitResult::Woken;
    // A pending socket error counts as readable, so that the next receive collects it.
    if (fds[0].revents & (POLLIN | POLLERR)) return TWaitResult::Readable;
    if (fds[0].revents & POLLNVAL) {
      LastError = 10038;  // WSAENOTSOCK
      return TWaitResult::Error;
    }
    if (n == 0 && ms == 0) return TWaitResult::TimedOut;
  }
}

// A datagram longer than maxSize is cut and its rest lost. Zero is a valid empty datagram; on
// failure data is emptied and from stays unchanged.
int TUdpSocket::ReceiveFrom(std::string& data, size_t maxSize, TSockAddrIn& from) {
  data.resize(maxSize);
  sockaddr_in s{};
  socklen_t len = sizeof s;
  ssize_t n;
  do {
    n = recvfrom(Fd, data.data(), maxSize, 0, reinterpret_cast<sockaddr*>(&s), &len);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    Fail();
    data.clear();
    return -1;
  }
  data.resize(static_cast<size_t>(n));
  from.Address = s.sin_addr.s_addr;
  from.Port = ntohs(s.sin_port);
  return static_cast<int>(n);
}

int TUdpSocket::SendTo(const std::string& data, const TSockAddrIn& to) {
  sockaddr_in s = ToSockAddr(to);
  ssize_t n;
  do {
    n = sendto(Fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&s), sizeof s);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    Fail();
    return -1;
  }
  return static_cast<int>(n);
}

}  // namespace platform
