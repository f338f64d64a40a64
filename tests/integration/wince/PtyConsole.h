/*
 * Carries bytes both ways between a pty and an in-memory console. A thread polls the master end
 * and passes what the loader wrote to the console, whose receive callback writes its output back
 * to the master. The environment variable is process-wide, so it points at the object constructed
 * last.
 */
#pragma once
// The fake EBoot console behind a real pseudo-terminal, exposed as DIR/COM<n> for
// VORLINK_COM_DIR, so the loader talks to it through its own serial port.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "../../unit/wince/FakeEbootPort.h"

class TPtyConsole {
 public:
  TPtyConsole(int number, TFakeEbootPort::TOptions options) : Console(std::make_shared<TFakeEbootPort>(std::move(options))) {
    char dir[] = "/tmp/vorlink-wince-com-XXXXXX";
    Dir = mkdtemp(dir);
    char name[128] = {};
    openpty(&Master, &Slave, name, nullptr, nullptr);
    termios t{};
    tcgetattr(Slave, &t);
    // Without raw mode the line discipline would echo the console's output back to it and hold
    // input until a newline.
    cfmakeraw(&t);
    tcsetattr(Slave, TCSANOW, &t);
    std::filesystem::create_symlink(name, Dir + "/COM" + std::to_string(number));
    setenv("VORLINK_COM_DIR", Dir.c_str(), 1);
    // What the console prints goes to the line.
    Console->SetOnRxChar([this](ISerialPort* port, int32_t count) {
      std::string data;
      port->Read(data, count);
      for (size_t done = 0; done < data.size();) {
        ssize_t n = write(Master, data.data() + done, data.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
    });
    Thread = std::thread([this] { Pump(); });
  }
  ~TPtyConsole() {
    Stop = true;
    // The thread uses Console and Master, so it ends before the callback is removed and the
    // descriptors close.
    Thread.join();
    Console->SetOnRxChar(nullptr);
    close(Master);
    close(Slave);
    std::filesystem::remove_all(Dir);
    unsetenv("VORLINK_COM_DIR");
  }
  TFakeEbootPort& Terminal() { return *Console; }

 private:
  void Pump() {
    char buf[512];
    while (!Stop) {
      pollfd p{Master, POLLIN, 0};
      // The 20 ms limit lets a quiet line still notice Stop.
      if (poll(&p, 1, 20) <= 0) continue;
      ssize_t n = read(Master, buf, sizeof buf);
      if (n > 0) Console->Write(std::string(buf, static_cast<size_t>(n)));
    }
  }

  std::shared_ptr<TFakeEbootPort> Console;
  std::string Dir;
  // Slave stays open so the master sees no hangup when the loader closes its port.
  int Master = -1, Slave = -1;
  std::atomic<bool> Stop{false};
  std::thread Thread;
};
