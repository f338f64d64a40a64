#include "PtyPort.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "LineSpeed.h"
#include "SimOutput.h"
#include "core/Format.h"

namespace sim {

namespace {

std::runtime_error SystemError(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

PtyPort::PtyPort(const std::string& comDir, int n, bool held) : number(n) {
  linkPath = comDir + Format("/COM%d", n);
  // The error is built (errno read) before Hangup's closes can change errno; a throwing
  // constructor runs no destructor, so what is open is closed here.
  auto fail = [this](std::runtime_error error) {
    Hangup();
    return error;
  };
  master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (master < 0) throw fail(SystemError("posix_openpt"));
  if (grantpt(master) != 0 || unlockpt(master) != 0) throw fail(SystemError("grantpt/unlockpt"));
  char name[128];
  if (ptsname_r(master, name, sizeof name) != 0) throw fail(SystemError("ptsname"));
  slavePath = name;
  slave = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave < 0) throw fail(SystemError("open " + slavePath));
  // Raw 8N1 at 9600, no flow control: the state a UART is found in.
  termios t{};
  tcgetattr(slave, &t);
  cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cflag &= ~(CRTSCTS | CSTOPB | PARENB);
  t.c_iflag &= ~(IXON | IXOFF | IXANY);
  cfsetispeed(&t, B9600);
  cfsetospeed(&t, B9600);
  tcsetattr(slave, TCSANOW, &t);
  if (held && flock(slave, LOCK_EX | LOCK_NB) != 0) throw fail(SystemError("flock " + slavePath));

  // Watched after our own open, so every event is the application's.
  watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch < 0 || inotify_add_watch(watch, slavePath.c_str(), IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0)
    throw fail(SystemError("inotify " + slavePath));

  // A link left behind by a simulator that died is replaced; anything else is kept.
  struct stat st {};
  if (lstat(linkPath.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) throw fail(std::runtime_error(linkPath + " exists and is not a link"));
    unlink(linkPath.c_str());
  }
  if (symlink(slavePath.c_str(), linkPath.c_str()) != 0) throw fail(SystemError("symlink " + linkPath));
  linked = true;
}

PtyPort::~PtyPort() { Hangup(); }

void PtyPort::RemoveLink() {
  if (linked) unlink(linkPath.c_str());
  linked = false;
}

PtyPort::OpenChange PtyPort::UpdateOpenState() {
  OpenChange change;
  if (watch < 0) return change;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    ssize_t n = read(watch, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t pos = 0; pos < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer + pos);
      if (e->mask & IN_OPEN) {
        if (opens++ == 0) change.Opened = true;
      }
      if ((e->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) && opens > 0) {
        if (--opens == 0) change.Closed = true;
      }
      if (e->mask & IN_Q_OVERFLOW) opens = 1;  // cannot know; assume someone is there
      pos += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  if (change.Closed && slave >= 0) {
    // A closed port is free again: the exclusive mode the application set ends with its
    // last close on a real device, but here our own descriptor keeps the tty alive.
    ioctl(slave, TIOCNXCL);
  }
  return change;
}

int PtyPort::HostBaud() const { return master >= 0 ? ReadLineSpeed(master) : 0; }

void PtyPort::DiscardUnread() {
  if (slave < 0) return;
  // TCIFLUSH empties the line discipline, but bytes still waiting in the tty's flip buffer
  // are pushed in right after it; a read waits for that push, so flush, drain, flush.
  tcflush(slave, TCIFLUSH);
  char sink[4096];
  while (read(slave, sink, sizeof sink) > 0) {
  }
  tcflush(slave, TCIFLUSH);
}

void PtyPort::Hangup() {
  RemoveLink();
  if (watch >= 0) close(watch);
  if (slave >= 0) close(slave);
  if (master >= 0) close(master);
  watch = slave = master = -1;
  opens = 0;
}

}  // namespace sim
