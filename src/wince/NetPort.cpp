/*
 * Picks the local UDP port from the environment, binds sockets, and adds advice to a bind error's
 * message when its code and port allow.
 */
#include "wince/NetPort.h"

#include <cstdlib>

#include "core/Format.h"
#include "platform/Platform.h"
#include "platform/UdpSocket.h"
#include "wince/WSAError.h"

uint16_t LocalNetPort() {
  std::string text = platform::GetEnv("VORLINK_NET_PORT");
  // One to five digits cannot overflow strtol; 70000 passes here but falls back to 980 below,
  // while "0" is returned as 0.
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
    return kEdbgPort;
  long value = std::strtol(text.c_str(), nullptr, 10);
  return value <= 65535 ? static_cast<uint16_t>(value) : kEdbgPort;
}

std::string BindFailureHint(int wsaCode, uint16_t port) {
  if (port == 0) return {};
  // Another update in a program of its own, or a TFTP server of the PC.
  if (wsaCode == 10048)
    return Format(" (порт UDP %u занят другой программой: закройте её, например другую копию Vorlink или "
                  "TFTP-сервер)",
                  static_cast<unsigned>(port));
  // 10013 is WSAEACCES: where low ports need no rights it is taken as an exclusive holder,
  // elsewhere as a missing right, which only ports below 1024 need.
  if (wsaCode != 10013) return {};
  if (!platform::LowPortsNeedRights())
    return Format(" (порт UDP %u занят другой программой, которая не делит его с другими: закройте её, "
                  "например TFTP-сервер)",
                  static_cast<unsigned>(port));
  if (port >= 1024) return {};
  return Format(" (порт UDP %u: нужны права root или CAP_NET_BIND_SERVICE; "
                "другой порт задаёт переменная VORLINK_NET_PORT)",
                static_cast<unsigned>(port));
}

void OpenBoundSocket(platform::TUdpSocket& socket, uint16_t port) {
  if (!socket.Create()) RaiseWSAError();
  if (!socket.Bind(platform::kInaddrAny, port)) {
    // Read before Close, which may change the last error.
    int code = platform::SocketLastError();
    socket.Close();
    throw Exception(WSAErrorMessage(code) + BindFailureHint(code, port));
  }
}
