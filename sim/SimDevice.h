#pragma once
// What a simulated device attached to a port sees of its line, and what the port thread
// asks of the device. Everything of one port runs on that port's thread.

#include <poll.h>

#include <chrono>
#include <string>
#include <vector>

namespace sim {

using Clock = std::chrono::steady_clock;

// The device's end of the wire.
class DeviceLine {
 public:
  virtual ~DeviceLine() = default;
  virtual int PortNumber() const = 0;
  // Sends bytes at the device's current speed, not before 'at'.
  virtual void Send(const std::string& bytes, Clock::time_point at) = 0;
  void Send(const std::string& bytes) { Send(bytes, Clock::now()); }
  // The device is unplugged: the port goes away for good.
  virtual void Hangup() = 0;
};

class SimDevice {
 public:
  virtual ~SimDevice() = default;
  void Attach(DeviceLine* line) { Line = line; }

  virtual const char* Kind() const = 0;
  // The device's current line speed.
  virtual int Baud() const = 0;

  virtual void OnHostOpen() {}
  virtual void OnHostClose() {}
  // Bytes the device received at its own speed.
  virtual void OnReceive(const std::string& bytes) = 0;

  virtual Clock::time_point NextTimer() const { return Clock::time_point::max(); }
  virtual void OnTimer() {}

  // Extra descriptors (sockets) polled on the port thread.
  virtual void CollectFds(std::vector<pollfd>&) {}
  virtual void OnFds(const pollfd*, size_t) {}

  virtual void OnSave() {}         // SIGUSR1
  virtual void OnPowerCycle() {}   // SIGUSR2
  virtual void OnExit() {}         // the simulator stops

 protected:
  DeviceLine* Line = nullptr;
};

}  // namespace sim
