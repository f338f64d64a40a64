#include "wince/NetReceiver.h"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "core/Format.h"
#include "core/LogFile.h"
#include "core/untLogger.h"
#include "wince/EdbgPacket.h"
#include "wince/IpAdapter.h"
#include "wince/NetPort.h"
#include "wince/WSAError.h"

// One bound socket and the channels that share it.
class TNetReceiver {
 public:
  // The receiver of the port, opened when it has none yet; 0: a new one on a port the
  // system picks. Every Acquire is matched by a Release.
  static TNetReceiver* Acquire(uint16_t port);
  static void Release(TNetReceiver* receiver);

  void Join(TNetChannel& channel);
  void Leave(TNetChannel& channel);
  void SetPeerPort(TNetChannel& channel, uint16_t port);
  uint16_t Port() const { return BoundPort; }
  int SendTo(const std::string& data, const platform::TSockAddrIn& to) { return Socket.SendTo(data, to); }
  TNetChannel::TResult Receive(TNetChannel& channel, std::string& data, platform::TSockAddrIn& from,
                               TNetChannel::Clock::time_point deadline);

 private:
  // Under Mutex: every datagram the socket holds now, each to its channel, until one is
  // self's (true, in got). Never blocks: the socket is read under Mutex alone, and only
  // once it says it is readable. A failed receive leaves its code in error.
  bool Drain(TNetChannel& self, TNetChannel::TDatagram& got, int& error);
  // Under Mutex: the channel the datagram belongs to, or nullptr (logged).
  TNetChannel* RouteOf(const TNetChannel::TDatagram& datagram);
  TLogger& GetLogger() { return Logger.Get(); }

  platform::TUdpSocket Socket;
  uint16_t BoundPort = 0;
  int Users = 0;  // under the registry's lock
  std::mutex Mutex;
  std::vector<TNetChannel*> Channels;
  TLoggerHolder Logger{"TNetReceiver"};
};

namespace {

// A datagram piles up for a channel only while its load is busy elsewhere; beyond this the
// oldest go (a stop-and-wait transfer never has more than a few in flight).
constexpr size_t kMaxQueued = 256;
// The longest single wait on the socket: a datagram routed to a channel whose wake signal
// could not be made is found by the next look at the latest.
constexpr int64_t kWaitSliceMs = 100;

std::mutex RegistryMutex;
std::map<uint16_t, std::unique_ptr<TNetReceiver>>& Registry() {
  static std::map<uint16_t, std::unique_ptr<TNetReceiver>> receivers;
  return receivers;
}

bool AnyMAC(const std::array<uint8_t, 6>& mac) {
  return std::all_of(mac.begin(), mac.end(), [](uint8_t b) { return b == 0; });
}

std::string Endpoint(const platform::TSockAddrIn& a) {
  return Format("%s:%u", platform::InetNtoa(a.Address).c_str(), unsigned(a.Port));
}

}  // namespace

TNetReceiver* TNetReceiver::Acquire(uint16_t port) {
  std::lock_guard lock(RegistryMutex);
  if (port != 0) {
    auto found = Registry().find(port);
    if (found != Registry().end()) {
      ++found->second->Users;
      return found->second.get();
    }
  }
  auto receiver = std::make_unique<TNetReceiver>();
  OpenBoundSocket(receiver->Socket, port);
  // BOOTME may come as a broadcast.
  if (!receiver->Socket.SetBroadcast(true)) {
    const int code = platform::SocketLastError();
    receiver->Socket.Close();
    platform::SetSocketLastError(code);
    RaiseWSAError();
  }
  receiver->BoundPort = receiver->Socket.LocalPort();
  receiver->Users = 1;
  TNetReceiver* result = receiver.get();
  Registry()[receiver->BoundPort] = std::move(receiver);
  return result;
}

void TNetReceiver::Release(TNetReceiver* receiver) {
  std::lock_guard lock(RegistryMutex);
  if (--receiver->Users == 0) Registry().erase(receiver->BoundPort);
}

void TNetReceiver::Join(TNetChannel& channel) {
  std::lock_guard lock(Mutex);
  Channels.push_back(&channel);
}

void TNetReceiver::Leave(TNetChannel& channel) {
  std::lock_guard lock(Mutex);
  Channels.erase(std::remove(Channels.begin(), Channels.end(), &channel), Channels.end());
}

void TNetReceiver::SetPeerPort(TNetChannel& channel, uint16_t port) {
  std::lock_guard lock(Mutex);
  channel.Route.Port = port;
}

TNetChannel* TNetReceiver::RouteOf(const TNetChannel::TDatagram& datagram) {
  const bool log = GetLogFile().GetEnabled();
  TBootMe bootMe;
  if (ParseBootMe(datagram.Data, bootMe)) {
    TNetChannel* any = nullptr;
    for (TNetChannel* c : Channels) {
      if (c->Route.Kind != TNetRoute::TKind::BootMe) continue;
      if (c->Route.MAC == bootMe.MAC) return c;
      if (!any && AnyMAC(c->Route.MAC)) any = c;
    }
    // Terminals announce themselves until their own load waits: no fault.
    if (!any && log)
      GetLogger().Debug(Format("BOOTME от %s (MAC %s) не ждёт ни одна загрузка", Endpoint(datagram.From).c_str(),
                               MACToStr(bootMe.MAC.size(), bootMe.MAC.data()).c_str()));
    return any;
  }
  TNetChannel* unlocked = nullptr;
  const TNetChannel* locked = nullptr;
  for (TNetChannel* c : Channels) {
    if (c->Route.Kind != TNetRoute::TKind::Peer || c->Route.Address != datagram.From.Address) continue;
    if (c->Route.Port == datagram.From.Port) return c;
    if (c->Route.Port == 0) {
      if (!unlocked) unlocked = c;
    } else {
      locked = c;
    }
  }
  if (unlocked) return unlocked;
  if (locked)
    GetLogger().Error(Format("Пакет с чужого порта %u отброшен (порт передачи %u)", unsigned(datagram.From.Port),
                             unsigned(locked->Route.Port)));
  else
    GetLogger().Error(Format("Пакет с чужого адреса %s отброшен", Endpoint(datagram.From).c_str()));
  return nullptr;
}

TNetChannel::TResult TNetReceiver::Receive(TNetChannel& channel, std::string& data, platform::TSockAddrIn& from,
                                           TNetChannel::Clock::time_point deadline) {
  for (;;) {
    // Reset before looking: a datagram queued here after the look sets it again and ends
    // the wait below, as a Wake does.
    channel.WakeSignal.Reset();
    TNetChannel::TDatagram got;
    bool mine = false;
    int error = 0;
    {
      std::lock_guard lock(Mutex);
      {
        std::lock_guard queueLock(channel.Mutex);
        if (!channel.Queue.empty()) {
          got = std::move(channel.Queue.front());
          channel.Queue.pop_front();
          mine = true;
        }
      }
      if (!mine && !channel.IsWoken()) mine = Drain(channel, got, error);
    }
    if (mine) {
      data = std::move(got.Data);
      from = got.From;
      return TNetChannel::TResult::Datagram;
    }
    if (error) {
      platform::SetSocketLastError(error);
      return TNetChannel::TResult::Error;
    }
    if (channel.IsWoken()) return TNetChannel::TResult::Woken;
    // Rounded up: a wait cut short by whole milliseconds would come back before the deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - TNetChannel::Clock::now()).count();
    if (left <= 0) return TNetChannel::TResult::TimedOut;
    // Every waiting channel watches the socket itself, so the system wakes the load whose
    // answer came; whichever channel looks first hands the others theirs.
    const platform::TWaitResult wait =
        Socket.WaitReadable(static_cast<uint32_t>(std::min<int64_t>(left, kWaitSliceMs)), &channel.WakeSignal);
    if (wait == platform::TWaitResult::Error) return TNetChannel::TResult::Error;
  }
}

bool TNetReceiver::Drain(TNetChannel& self, TNetChannel::TDatagram& got, int& error) {
  while (Socket.WaitReadable(0) == platform::TWaitResult::Readable) {
    TNetChannel::TDatagram datagram;
    if (Socket.ReceiveFrom(datagram.Data, TNetChannel::kMaxDatagram, datagram.From) < 0) {
      error = platform::SocketLastError();
      return false;
    }
    TNetChannel* to = RouteOf(datagram);
    if (to == &self) {
      got = std::move(datagram);
      return true;
    }
    if (to) {
      {
        std::lock_guard queueLock(to->Mutex);
        if (to->Queue.size() == kMaxQueued) to->Queue.pop_front();
        to->Queue.push_back(std::move(datagram));
      }
      to->WakeSignal.Set();
    }
  }
  return false;
}

void TNetChannel::Open(uint16_t localPort, const TNetRoute& route) {
  Close();
  TNetReceiver* receiver = TNetReceiver::Acquire(localPort);
  Route = route;
  {
    std::lock_guard lock(Mutex);
    Queue.clear();
  }
  receiver->Join(*this);
  Receiver = receiver;
  Bound.store(receiver->Port(), std::memory_order_release);
}

void TNetChannel::Close() {
  if (!Receiver) return;
  Bound.store(0, std::memory_order_release);
  Receiver->Leave(*this);
  TNetReceiver::Release(Receiver);
  Receiver = nullptr;
  std::lock_guard lock(Mutex);
  Queue.clear();
}

void TNetChannel::SetPeerPort(uint16_t port) {
  if (Receiver) Receiver->SetPeerPort(*this, port);
}

int TNetChannel::SendTo(const std::string& data, const platform::TSockAddrIn& to) {
  if (!Receiver) {
    platform::SetSocketLastError(10038);  // WSAENOTSOCK
    return -1;
  }
  return Receiver->SendTo(data, to);
}

TNetChannel::TResult TNetChannel::Receive(std::string& data, platform::TSockAddrIn& from, Clock::time_point deadline) {
  data.clear();
  if (!Receiver) {
    platform::SetSocketLastError(10038);
    return TResult::Error;
  }
  return Receiver->Receive(*this, data, from, deadline);
}

void TNetChannel::Wake() {
  Woken.store(true, std::memory_order_release);
  WakeSignal.Set();
}

void TNetChannel::ResetWake() {
  Woken.store(false, std::memory_order_release);
  WakeSignal.Reset();
}
