#pragma once
// The thread of one port: it moves bytes between the pty and the device at the device's
// speed (pacing them at the wire's time with --pace), notices the application opening
// and closing the port, and runs the device's timers and sockets.

#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <thread>

#include "Netns.h"
#include "PtyPort.h"
#include "SimDevice.h"

namespace sim {

class PortRunner : private DeviceLine {
 public:
  // netns: the namespace the thread joins before anything else (borrowed), or nullptr.
  PortRunner(std::unique_ptr<PtyPort> port, std::unique_ptr<SimDevice> device, bool pace,
             const Netns* netns = nullptr);
  ~PortRunner() override;

  void Start();
  // Asks the thread to end and waits; the device's OnExit runs on the thread.
  void Stop();
  void RequestSave();
  void RequestPowerCycle();

 private:
  struct Chunk {
    std::string Bytes;
    size_t Done = 0;
    Clock::time_point Start;  // when its first byte starts on the wire
    int Baud = 0;             // the device's speed when it was sent
  };
  struct Incoming {
    std::string Bytes;
    Clock::time_point Due;
  };

  int PortNumber() const override;
  void Send(const std::string& bytes, Clock::time_point at) override;
  void Hangup() override;

  void Run();
  void Wake();
  // Takes the application's opens and closes since the last look.
  void FollowOpenState();
  // Reads what the application sent, looking at its opens and closes after each read.
  void ReadHost();
  void DeliverDue(Clock::time_point now);
  void WriteDue(Clock::time_point now);
  Clock::time_point NextDue() const;

  std::unique_ptr<PtyPort> port;
  std::unique_ptr<SimDevice> device;
  bool pace;
  const Netns* netns;
  int wakeFd = -1;
  std::thread thread;
  std::atomic<bool> stopping{false};
  std::atomic<bool> saveRequested{false};
  std::atomic<bool> powerCycleRequested{false};
  std::deque<Chunk> outgoing;
  std::deque<Incoming> incoming;
  Clock::time_point txClock{};
  Clock::time_point rxClock{};
  bool blocked = false;  // the pty's buffer is full
  uint32_t garbageSeed = 12345;
  int lastMismatchBaud = -1;
  // The application's speed as read after the master's last read, for the answer that
  // follows at once; -1 once the application may have changed it (a poll, a write to it).
  int hostBaud = -1;
};

}  // namespace sim
