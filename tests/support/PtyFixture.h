#pragma once
// Pseudo-terminals exposed as COM<n> in a temporary VORLINK_COM_DIR, with the master side
// in the test's hands. No real serial device is ever touched.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <map>
#include <string>

#include "platform/ComPortMap.h"
#include "support/Millis.h"

namespace testpty {

// The message of the exception of type E that f raises, or "(nothing raised)".
template <typename E = std::exception, typename F>
std::string MessageOf(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  }
  return "(nothing raised)";
}

using testsupport::NowMs;

// One pty; the slave is reachable only through the COM link.
class TPty {
 public:
  TPty() {
    int slave = -1;
    char name[256];
    if (openpty(&Master, &slave, name, nullptr, nullptr) != 0) std::abort();
    SlaveName = name;
    termios t{};
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
    close(slave);
    fcntl(Master, F_SETFL, fcntl(Master, F_GETFL) | O_NONBLOCK);
  }
  ~TPty() { CloseMaster(); }
  TPty(const TPty&) = delete;
  TPty& operator=(const TPty&) = delete;

  // The other end goes away: the slave sees a hang-up.
  void CloseMaster() {
    if (Master >= 0) close(Master);
    Master = -1;
  }

  void Send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = write(Master, bytes.data() + done, bytes.size() - done);
      if (n > 0) done += static_cast<size_t>(n);
      else poll(nullptr, 0, 1);
    }
  }

  // Up to count bytes, waiting at most timeoutMs for them all.
  std::string Receive(size_t count, int timeoutMs = 2000) {
    std::string out;
    int64_t end = NowMs() + timeoutMs;
    while (out.size() < count) {
      int64_t left = end - NowMs();
      if (left <= 0) break;
      pollfd p{Master, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char buf[4096];
      ssize_t n = read(Master, buf, std::min(sizeof buf, count - out.size()));
      if (n > 0) out.append(buf, static_cast<size_t>(n));
      else if (n < 0 && errno != EAGAIN) break;
    }
    return out;
  }

  // The line settings the application put on the slave.
  termios SlaveSettings() const {
    termios t{};
    tcgetattr(Master, &t);
    return t;
  }

  int Master = -1;
  std::string SlaveName;
};

// A temporary COM folder set as VORLINK_COM_DIR for the test's life.
class TComDir {
 public:
  TComDir() {
    char tmpl[] = "/tmp/vorlink-serial-XXXXXX";
    Dir = mkdtemp(tmpl);
    setenv(platform::kComDirVariable, Dir.c_str(), 1);
  }
  ~TComDir() {
    unsetenv(platform::kComDirVariable);
    std::error_code ec;
    std::filesystem::remove_all(Dir, ec);
  }
  TComDir(const TComDir&) = delete;
  TComDir& operator=(const TComDir&) = delete;

  // A new pty as COM number.
  TPty& Add(int number) {
    TPty& pty = Ptys.try_emplace(number).first->second;
    Link(number, pty.SlaveName);
    return pty;
  }
  void Link(int number, const std::string& target) {
    std::string path = Dir + "/COM" + std::to_string(number);
    unlink(path.c_str());
    if (symlink(target.c_str(), path.c_str()) != 0) std::abort();
  }
  std::string Path(const std::string& name) const { return Dir + "/" + name; }

  std::string Dir;
  std::map<int, TPty> Ptys;
};

}  // namespace testpty
