#pragma once
// One simulated COM port: a pseudo-terminal whose slave is linked as DIR/COM<n>.
// The simulator keeps the slave open itself, in raw mode, so the application finds the
// line as a real UART would leave it, and watches (inotify) when the application opens
// and closes it. Used by one port thread only.

#include <string>

namespace sim {

class PtyPort {
 public:
  // Creates the pty and the link; held: the slave is locked (flock LOCK_EX) as another
  // program would hold it. Throws std::runtime_error.
  PtyPort(const std::string& comDir, int number, bool held);
  ~PtyPort();
  PtyPort(const PtyPort&) = delete;
  PtyPort& operator=(const PtyPort&) = delete;

  int Number() const { return number; }
  int MasterFd() const { return master; }
  int WatchFd() const { return watch; }
  bool Gone() const { return master < 0; }

  // Reads pending inotify events: whether the application closed the port (its last
  // descriptor) and whether it opened it, since the last call. A quick close and reopen
  // reports both; HostOpen tells the state now.
  struct OpenChange {
    bool Closed = false;
    bool Opened = false;
  };
  OpenChange UpdateOpenState();
  bool HostOpen() const { return opens > 0; }

  // The application's line speed (0 when unknown).
  int HostBaud() const;

  // Drops what the device sent that the application has not read.
  void DiscardUnread();

  // The device is unplugged: the pty goes away (the application's reads fail) and so
  // does the link.
  void Hangup();

  void RemoveLink();

 private:
  int number;
  int master = -1;
  int slave = -1;
  int watch = -1;
  int opens = 0;
  std::string slavePath;
  std::string linkPath;
  bool linked = false;
};

}  // namespace sim
