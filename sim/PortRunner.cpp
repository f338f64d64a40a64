#include "PortRunner.h"

#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "LineSpeed.h"
#include "SimOutput.h"
#include "core/Format.h"

namespace sim {

PortRunner::PortRunner(std::unique_ptr<PtyPort> p, std::unique_ptr<SimDevice> d, bool paceBytes, const Netns* ns)
    : port(std::move(p)), device(std::move(d)), pace(paceBytes), netns(ns) {
  wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd < 0) throw std::runtime_error("eventfd failed");
  if (device) device->Attach(this);
}

PortRunner::~PortRunner() {
  Stop();
  if (wakeFd >= 0) close(wakeFd);
}

void PortRunner::Start() { thread = std::thread([this] { Run(); }); }

void PortRunner::Stop() {
  if (!thread.joinable()) return;
  stopping.store(true, std::memory_order_release);
  Wake();
  thread.join();
}

void PortRunner::RequestSave() {
  saveRequested.store(true, std::memory_order_release);
  Wake();
}

void PortRunner::RequestPowerCycle() {
  powerCycleRequested.store(true, std::memory_order_release);
  Wake();
}

void PortRunner::Wake() {
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(wakeFd, &one, sizeof one);
}

int PortRunner::PortNumber() const { return port->Number(); }

void PortRunner::Send(const std::string& bytes, Clock::time_point at) {
  if (bytes.empty() || port->Gone()) return;
  Clock::time_point now = Clock::now();
  Chunk chunk;
  chunk.Bytes = bytes;
  chunk.Baud = device->Baud();  // only a device sends
  chunk.Start = std::max({at, txClock, now});
  txClock = pace ? chunk.Start + ByteTime(chunk.Baud) * static_cast<int64_t>(bytes.size()) : chunk.Start;
  outgoing.push_back(std::move(chunk));
}

void PortRunner::Hangup() {
  Note(Format("COM%d: the line goes away", port->Number()));
  port->Hangup();
  outgoing.clear();
  incoming.clear();
}

void PortRunner::FollowOpenState() {
  PtyPort::OpenChange change = port->UpdateOpenState();
  if (change.Closed) {
    // Opened and closed again before we looked: a failed open (a held port) looks so too.
    bool brief = change.Opened && !port->HostOpen();
    Trace(Format(brief ? "COM%d: opened and closed by the application" : "COM%d: closed by the application",
                 port->Number()));
    // What the closed application sent still reaches the device; what it answers is lost.
    DeliverDue(Clock::time_point::max());
    port->DiscardUnread();
    outgoing.clear();
    if (device) device->OnHostClose();
  }
  if (change.Opened && port->HostOpen()) {
    Trace(Format("COM%d: opened by the application", port->Number()));
    port->DiscardUnread();
    if (device) device->OnHostOpen();
  }
}

void PortRunner::ReadHost() {
  char buffer[4096];
  bool looked = false;
  // A short read empties the master; what comes after it wakes the next poll.
  for (bool more = true; more;) {
    ssize_t n = read(port->MasterFd(), buffer, sizeof buffer);
    if (n <= 0) break;
    more = static_cast<size_t>(n) == sizeof buffer;
    // An application that opened while we read has its open queued before its first byte,
    // so a look now tells whether these bytes may be its own: they then find the port open,
    // instead of being answered into the closed one. Bytes of an application that closed
    // meanwhile reach the device before that. The look serves for the events from before
    // the read too: none of them touches the bytes just read.
    FollowOpenState();
    looked = true;
    if (port->Gone()) break;
    if (!device) continue;  // nothing is attached to this port
    int host = hostBaud = port->HostBaud();
    int own = device->Baud();
    if (host != own) {
      if (lastMismatchBaud != host)
        Trace(Format("COM%d: the application sends at %d, the %s listens at %d: %zd bytes lost", port->Number(), host,
                     device->Kind(), own, n));
      lastMismatchBaud = host;
      continue;
    }
    lastMismatchBaud = -1;
    Clock::time_point now = Clock::now();
    Clock::time_point due = now;
    if (pace) {
      rxClock = std::max(rxClock, now) + ByteTime(own) * n;
      due = rxClock;
    }
    incoming.push_back({std::string(buffer, static_cast<size_t>(n)), due});
  }
  if (!looked) FollowOpenState();
}

void PortRunner::DeliverDue(Clock::time_point now) {
  while (!incoming.empty() && incoming.front().Due <= now) {
    std::string bytes = std::move(incoming.front().Bytes);
    incoming.pop_front();
    if (device) device->OnReceive(bytes);
  }
}

void PortRunner::WriteDue(Clock::time_point now) {
  blocked = false;
  while (!outgoing.empty() && !port->Gone()) {
    Chunk& c = outgoing.front();
    if (!port->HostOpen()) {
      outgoing.pop_front();  // nobody listens: the bytes are lost on the wire
      continue;
    }
    size_t ready = c.Bytes.size();
    if (now < c.Start) break;
    if (pace) {
      auto bt = ByteTime(c.Baud);
      if (bt.count() > 0) ready = std::min(ready, static_cast<size_t>((now - c.Start) / bt));
    }
    if (ready <= c.Done) break;
    size_t count = ready - c.Done;
    if (hostBaud < 0) hostBaud = port->HostBaud();
    int host = hostBaud;
    ssize_t written;
    if (host != c.Baud) {
      std::string garbage = Garbage(count, c.Baud, host, garbageSeed);
      written = write(port->MasterFd(), garbage.data(), garbage.size());
      if (written > 0) written = static_cast<ssize_t>(count);
    } else {
      written = write(port->MasterFd(), c.Bytes.data() + c.Done, count);
    }
    // The application may answer what it reads with a new speed.
    if (written > 0) hostBaud = -1;
    if (written < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) blocked = true;
      else outgoing.clear();
      break;
    }
    c.Done += static_cast<size_t>(written);
    if (c.Done < c.Bytes.size()) {
      if (static_cast<size_t>(written) < count) blocked = true;
      break;
    }
    outgoing.pop_front();
  }
}

Clock::time_point PortRunner::NextDue() const {
  Clock::time_point next = Clock::time_point::max();
  if (!incoming.empty()) next = incoming.front().Due;
  if (!outgoing.empty() && !blocked) {
    const Chunk& c = outgoing.front();
    Clock::time_point t = c.Start;
    if (pace) t += ByteTime(c.Baud) * static_cast<int64_t>(c.Done + 1);
    next = std::min(next, t);
  }
  return next;
}

void PortRunner::Run() {
  prctl(PR_SET_TIMERSLACK, 1UL);  // pacing wants microseconds, not the default 50 us slack
  // The sockets the device makes from now on belong to its terminal's namespace.
  if (netns && !netns->Join()) Note(Format("COM%d: cannot join its network namespace", port->Number()));
  std::vector<pollfd> fds;
  while (!stopping.load(std::memory_order_acquire)) {
    fds.clear();
    fds.push_back({wakeFd, POLLIN, 0});
    size_t masterIndex = 0;
    if (!port->Gone()) {
      fds.push_back({port->WatchFd(), POLLIN, 0});
      masterIndex = fds.size();
      fds.push_back({port->MasterFd(), static_cast<short>(POLLIN | (blocked ? POLLOUT : 0)), 0});
    }
    size_t deviceFirst = fds.size();
    if (device) device->CollectFds(fds);

    Clock::time_point deadline = NextDue();
    if (device) deadline = std::min(deadline, device->NextTimer());
    timespec ts{};
    timespec* timeout = nullptr;
    if (deadline != Clock::time_point::max()) {
      auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
      if (wait.count() < 0) wait = std::chrono::nanoseconds(0);
      ts.tv_sec = static_cast<time_t>(wait.count() / 1000000000);
      ts.tv_nsec = static_cast<long>(wait.count() % 1000000000);
      timeout = &ts;
    }
    int ready = ppoll(fds.data(), fds.size(), timeout, nullptr);
    if (ready < 0 && errno != EINTR) break;
    hostBaud = -1;

    if (fds[0].revents & POLLIN) {
      uint64_t count;
      [[maybe_unused]] ssize_t n = read(wakeFd, &count, sizeof count);
    }
    if (device && saveRequested.exchange(false, std::memory_order_acq_rel)) device->OnSave();
    if (device && powerCycleRequested.exchange(false, std::memory_order_acq_rel)) device->OnPowerCycle();

    if (!port->Gone()) {
      // Open and close events first: data can only come from an application that opened.
      // ReadHost looks at them itself, after its read.
      if (masterIndex && (fds[masterIndex].revents & POLLIN)) ReadHost();
      else FollowOpenState();
    }
    DeliverDue(Clock::now());
    if (device) {
      // What the device does on its sockets and timers may move the application.
      if (fds.size() > deviceFirst) {
        device->OnFds(fds.data() + deviceFirst, fds.size() - deviceFirst);
        hostBaud = -1;
      }
      if (Clock::now() >= device->NextTimer()) {
        device->OnTimer();
        hostBaud = -1;
      }
    }
    WriteDue(Clock::now());
  }
  if (device) device->OnExit();
}

}  // namespace sim
