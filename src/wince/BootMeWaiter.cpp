/*
 * Opens a channel for the terminal's MAC address, takes datagrams until one parses as BOOTME, and
 * leaves its sender in DeviceIP and DevicePort. Port, MAC and RepeatCount must be set before
 * WaitBootMe, which closes the channel again on success, failure and exception alike.
 */
#include "wince/BootMeWaiter.h"

#include "comm/TaskState.h"
#include "wince/NetPort.h"
#include "wince/WSAError.h"

TBootMeWaiter::TBootMeWaiter() : Port(LocalNetPort()) {}

void TBootMeWaiter::Open() {
  GetLogger().Debug("Open");
  Close();
  Channel.ResetWake();
  Channel.Open(Port, TNetRoute::BootMe(MAC));
  PeerAddress = {platform::kInaddrNone, kEdbgPort};
}

void TBootMeWaiter::Close() {
  if (!Channel.IsOpen()) return;
  GetLogger().Debug("Close");
  Channel.Close();
}

std::string TBootMeWaiter::Receive(uint32_t timeout) {
  std::string result;
  platform::TSockAddrIn from;
  const auto deadline = TNetChannel::Clock::now() + std::chrono::milliseconds(timeout);
  const TNetChannel::TResult got = Channel.Receive(result, from, deadline);
  if (got == TNetChannel::TResult::Error) RaiseWSAError();
  if (got == TNetChannel::TResult::Datagram) PeerAddress = from;
  GetLogger().Debug("<- " + StrToHex(result));
  return result;
}

bool TBootMeWaiter::IsBootMe(const std::string& data) {
  TBootMe bootMe;
  return ParseBootMe(data, bootMe);
}

void TBootMeWaiter::WaitBootMe(uint32_t timeout, TTaskState& taskState) {
  Open();
  try {
    GetLogger().Debug("WaitBootMe");
    // Each attempt has a time-out of its own: 10 attempts of 1000 ms wait about 10 s in all.
    for (int32_t attempt = 0; attempt < RepeatCount; ++attempt) {
      taskState.CheckTerminated();
      std::string data = Receive(timeout);
      // After a wake the task state decides: a stopped task leaves here by exception, otherwise
      // the wake has merely used up one attempt.
      if (Channel.IsWoken()) taskState.CheckTerminated();
      if (!data.empty()) GetLogger().Debug("WaitBootMe: " + StrToHex(data));
      if (ParseBootMe(data, BootMe)) {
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
