#pragma once
// A loopback UDP port that is free now, for a test to hand to a program that binds it later
// (the loader's BOOTME/TFTP port, tftpd-hpa, the simulator's BOOTME target).
//
// It comes from below the system's ephemeral range: a port handed out by bind(0) could
// meanwhile go to any socket of the tests running beside this one (each TFTP transfer and
// each autobound sendto takes one), while below the range only explicit binds compete.
// Each process probes from its own place, so parallel test processes rarely meet.
// Plain sockets, so that any test can use it without the platform library.

#ifdef _WIN32
// Cross-built, the tests run under wine, whose sockets are the host's: the same search.
#include <process.h>
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cstdint>
#include <cstdio>

namespace testsupport {

namespace detail {

// The port bound on 127.0.0.1 (0: the system's choice); 0 when it is taken.
inline uint16_t TryLoopbackUdp(uint16_t port) {
#ifdef _WIN32
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
  SOCKET fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd == INVALID_SOCKET) return 0;
  int length = sizeof(sockaddr_in);
#else
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  socklen_t length = sizeof(sockaddr_in);
#endif
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  uint16_t bound = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    bound = ntohs(address.sin_port);
#ifdef _WIN32
  closesocket(fd);
#else
  close(fd);
#endif
  return bound;
}

}  // namespace detail

inline uint16_t FreeLoopbackUdpPort() {
  constexpr unsigned kFirst = 10000;
  unsigned low = 32768;
  if (FILE* f = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
    if (std::fscanf(f, "%u", &low) != 1) low = 32768;
    std::fclose(f);
  }
  if (low > 65535) low = 32768;
  static std::atomic<unsigned> next{0};
  if (low > kFirst + 1000) {
    const unsigned span = low - kFirst;
    const unsigned start = static_cast<unsigned>(getpid()) * 7919u % span;
    for (unsigned i = 0; i < span; ++i) {
      auto port = static_cast<uint16_t>(kFirst + (start + next++) % span);
      if (detail::TryLoopbackUdp(port) == port) return port;
    }
  }
  return detail::TryLoopbackUdp(0);  // no room below the range: the system's choice
}

}  // namespace testsupport
