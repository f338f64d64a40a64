#pragma once
// The PC's UDP port for BOOTME and TFTP: 980, as the terminal expects, unless the
// environment variable VORLINK_NET_PORT names another (tests side by side, or a user
// without the right to bind a port below 1024).

#include <cstdint>
#include <string>

constexpr uint16_t kEdbgPort = 980;

uint16_t LocalNetPort();

namespace platform { class TUdpSocket; }

// Appended to a bind failure, in Russian: that another program holds the port, or which
// right is missing and how to do without it.
std::string BindFailureHint(int wsaCode, uint16_t port);

// Creates the socket and binds it to any local address and the port. A failed create
// raises through RaiseWSAError; a failed bind closes the socket and raises its message.
void OpenBoundSocket(platform::TUdpSocket& socket, uint16_t port);
