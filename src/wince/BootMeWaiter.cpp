#include "wince/BootMeWaiter.h"

#include "comm/TaskState.h"
#include "wince/NetPort.h"
#include "wince/WSAError.h"

TBootMeWaiter::TBootMeWaiter() : Port(LocalNetPort()) {}

void TBootMeWaiter::Open() {
  GetLogger().Debug("Open");
  Close();
  Wake.Reset();
  OpenBoundSocket(Socket, Port);
  if (!Socket.SetBroadcast(true)) {
    int code = platform::SocketLastError();
    Close();
    platform::SetSocketLastError(code);
    RaiseWSAError();
  }
  PeerAddress = {platform::kInaddrNone, kEdbgPort};
  Bound.store(Socket.LocalPort(), std::memory_order_release);
}

void TBootMeWaiter::Close() {
  if (!Socket.IsOpen()) return;
  GetLogger().Debug("Close");
  Bound.store(0, std::memory_order_release);
  Socket.Close();
}

bool TBootMeWaiter::CanRead(uint32_t timeout) {
  // An error counts as readable so that the receive reports it.
  return Socket.WaitReadable(timeout, &Wake) != platform::TWaitResult::TimedOut &&
         !Wake.IsSet();
}

std::string TBootMeWaiter::Receive(uint32_t timeout) {
  std::string result;
  if (CanRead(timeout)) {
    if (Socket.ReceiveFrom(result, 1024, PeerAddress) < 0) RaiseWSAError();
  }
  GetLogger().Debug("<- " + StrToHex(result));
  return result;
}

bool TBootMeWaiter::IsBootMe(const std::string& data) {
  return data.find("EDBG") != std::string::npos;
}

void TBootMeWaiter::WaitBootMe(uint32_t timeout, TTaskState& taskState) {
  Open();
  try {
    GetLogger().Debug("WaitBootMe");
    for (int32_t attempt = 0; attempt < RepeatCount; ++attempt) {
      taskState.CheckTerminated();
      std::string data = Receive(timeout);
      if (Wake.IsSet()) taskState.CheckTerminated();
      if (!data.empty()) GetLogger().Debug("WaitBootMe: " + StrToHex(data));
      if (IsBootMe(data)) {
        GetLogger().Debug("Boot Me received");
        DeviceIP = platform::InetNtoa(PeerAddress.Address);
        DevicePort = PeerAddress.Port;
        Close();
        return;
      }
    }
  } catch (...) {
    Close();
    throw;
  }
  Close();
  throw EBootMeWaiterException("Не получено сообщение \"BootMe\"");
}
