#include "platform/SerialDevice.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace platform {
namespace {

int64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void DrainEvent(int fd) {
  uint64_t value;
  while (read(fd, &value, sizeof value) > 0) {
  }
}

void SignalEvent(int fd) {
  uint64_t one = 1;
  ssize_t n = write(fd, &one, sizeof one);
  (void)n;  // a full counter is still signalled
}

bool SpeedCode(int32_t baud, speed_t& code) {
  static const struct {
    int32_t Rate;
    speed_t Code;
  } kSpeeds[] = {{50, B50},         {75, B75},         {110, B110},       {134, B134},
                 {150, B150},       {200, B200},       {300, B300},       {600, B600},
                 {1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},
                 {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
                 {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
                 {576000, B576000}, {921600, B921600}, {1000000, B1000000}};
  for (const auto& s : kSpeeds)
    if (s.Rate == baud) {
      code = s.Code;
      return true;
    }
  return false;
}

bool Aborted(const std::atomic<bool>* abortFlag) {
  return abortFlag && abortFlag->load(std::memory_order_acquire);
}

// Milliseconds left until deadline; zero or less means it has passed.
int64_t Remaining(int64_t deadline) { return deadline - NowMs(); }

// A wait in the int milliseconds poll() takes.
int ClipWait(int64_t ms) { return ms > INT_MAX ? INT_MAX : static_cast<int>(ms); }

}  // namespace

TSerialDevice::TSerialDevice() {
  CancelFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  WakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  QueuedFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  EpollFd = epoll_create1(EPOLL_CLOEXEC);
  // Both events are level-triggered: each stays ready until WaitRxEvent drains it.
  for (intptr_t fd : {WakeFd, QueuedFd}) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = static_cast<int>(fd);
    epoll_ctl(EpollFd, EPOLL_CTL_ADD, fd, &ev);
  }
}

TSerialDevice::~TSerialDevice() {
  Close();
  close(EpollFd);
  close(QueuedFd);
  close(WakeFd);
  close(CancelFd);
}

TSerialOpenResult TSerialDevice::Open(const std::string& path, int& error) {
  error = 0;
  if (Fd >= 0) return TSerialOpenResult::Ok;
  if (CancelFd < 0 || WakeFd < 0 || EpollFd < 0 || QueuedFd < 0) {
    error = EMFILE;
    return TSerialOpenResult::Failed;
  }
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    if (error == ENOENT || error == ENXIO || error == ENODEV) return TSerialOpenResult::Missing;
    if (error == EACCES || error == EPERM) return TSerialOpenResult::Denied;
    return error == EBUSY ? TSerialOpenResult::Busy : TSerialOpenResult::Failed;
  }
  if (!isatty(fd)) {
    close(fd);
    error = ENOTTY;
    return TSerialOpenResult::Failed;
  }
  // flock is what makes a port held by another program (or another port object of ours)
  // visible even to root; TIOCEXCL keeps out plain opens by other users as well.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    error = errno;
    close(fd);
    return error == EWOULDBLOCK ? TSerialOpenResult::Busy : TSerialOpenResult::Failed;
  }
  ioctl(fd, TIOCEXCL);
  std::lock_guard lock(WatchLock);
  Fd = fd;
  HangupReported = false;
  Watching = false;
  DrainEvent(WakeFd);
  DrainEvent(QueuedFd);
  UpdateWatch();
  return TSerialOpenResult::Ok;
}

void TSerialDevice::Close() {
  if (Fd < 0) return;
  {
    std::lock_guard lock(WatchLock);
    if (Watching) epoll_ctl(EpollFd, EPOLL_CTL_DEL, Fd, nullptr);
    Watching = false;
  }
  // The exclusive flag outlives our descriptor on some ttys; leave the line as we found it.
  ioctl(Fd, TIOCNXCL);
  close(Fd);
  Fd = -1;
  std::lock_guard lock(QueueLock);
  Queue.clear();
}

int TSerialDevice::Configure(const TSerialLineSettings& settings) {
  if (Fd < 0) return EBADF;
  speed_t speed;
  if (!SpeedCode(settings.BaudRate, speed)) return EINVAL;
  termios t{};
  if (tcgetattr(Fd, &t) != 0) return errno;
  cfmakeraw(&t);
  t.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL);
  t.c_cflag |= CS8 | CLOCAL | CREAD;
  t.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
  t.c_cc[VMIN] = 1;  // with VMIN 0 an empty non-blocking read looks like end of file
  t.c_cc[VTIME] = 0;
  t.c_cc[VSTART] = static_cast<cc_t>(settings.XonChar);
  t.c_cc[VSTOP] = static_cast<cc_t>(settings.XoffChar);
  cfsetispeed(&t, speed);
  cfsetospeed(&t, speed);
  if (tcsetattr(Fd, TCSANOW, &t) != 0) return errno;
  // DTR and RTS stay off, as the line is driven without modem control; a pty has no
  // modem lines, so a failure here means nothing.
  int lines = TIOCM_DTR | TIOCM_RTS;
  ioctl(Fd, TIOCMBIC, &lines);
  return 0;
}

TSerialIoResult TSerialDevice::WaitFor(short events, int timeoutMs,
                                       const std::atomic<bool>* abortFlag, int& error) {
  pollfd fds[2] = {{static_cast<int>(Fd), events, 0}, {static_cast<int>(CancelFd), POLLIN, 0}};
  int r = poll(fds, 2, timeoutMs);
  if (r < 0) {
    if (errno == EINTR) return TSerialIoResult::Timeout;  // the caller re-checks its clock
    error = errno;
    return TSerialIoResult::Failed;
  }
  if ((fds[1].revents & POLLIN) || Aborted(abortFlag)) {
    DrainEvent(CancelFd);
    CancelPending.store(false, std::memory_order_relaxed);
    return TSerialIoResult::Cancelled;
  }
  if (fds[0].revents & POLLNVAL) {
    error = EBADF;
    return TSerialIoResult::Failed;
  }
  // Data still buffered before a hang-up is read first; the read then reports the loss.
  if ((fds[0].revents & (POLLHUP | POLLERR)) && !(fds[0].revents & events))
    return TSerialIoResult::LineLost;
  return r == 0 ? TSerialIoResult::Timeout : TSerialIoResult::Complete;
}

bool TSerialDevice::EndsBeforeWaiting(size_t count, const std::atomic<bool>* abortFlag,
                                      size_t& done, int& error, TSerialIoResult& result) {
  done = 0;
  error = 0;
  if (Fd < 0) {
    error = EBADF;
    result = TSerialIoResult::Failed;
    return true;
  }
  // A Cancel with nothing waiting does not reach this transfer.
  if (CancelPending.exchange(false, std::memory_order_acq_rel)) DrainEvent(CancelFd);
  if (Aborted(abortFlag)) {
    result = TSerialIoResult::Cancelled;
    return true;
  }
  result = TSerialIoResult::Complete;
  return count == 0;
}

TSerialIoResult TSerialDevice::Read(char* buffer, size_t count, const TSerialTimeouts& timeouts,
                                    const std::atomic<bool>* abortFlag, size_t& done,
                                    int& error) {
  TSerialIoResult early;
  if (EndsBeforeWaiting(count, abortFlag, done, error, early)) return early;

  const bool returnAtOnce = timeouts.ReadInterval == kMaxTimeout &&
                            timeouts.ReadTotalMultiplier == 0 && timeouts.ReadTotalConstant == 0;
  const bool useInterval = timeouts.ReadInterval != 0 && timeouts.ReadInterval != kMaxTimeout;
  const int64_t total = static_cast<int64_t>(timeouts.ReadTotalMultiplier) *
                            static_cast<int64_t>(count) +
                        timeouts.ReadTotalConstant;
  const int64_t start = NowMs();
  const int64_t deadline = start + total;
  int64_t lastByte = start;

  for (;;) {
    done += TakeQueued(buffer + done, count - done);
    if (done == count) return TSerialIoResult::Complete;
    // Whatever waits is taken in one call: an answer read in pieces (start byte, header,
    // body) then costs one system call instead of one a piece.
    char chunk[4096];
    ssize_t n = read(Fd, chunk, sizeof chunk);
    if (n > 0) {
      size_t use = std::min(static_cast<size_t>(n), count - done);
      std::memcpy(buffer + done, chunk, use);
      done += use;
      if (static_cast<size_t>(n) > use) {
        {
          std::lock_guard lock(QueueLock);
          Queue.append(chunk + use, static_cast<size_t>(n) - use);
        }
        // The line no longer shows these bytes, so its edge may never come: tell the
        // watch ourselves, or an OnRxChar handler that reads what it was told of would
        // wait for an announcement that never comes.
        std::lock_guard lock(WatchLock);
        if (Watching) SignalEvent(QueuedFd);
      }
      if (done == count) return TSerialIoResult::Complete;
      lastByte = NowMs();
      continue;
    }
    if (n == 0) return TSerialIoResult::LineLost;  // a hung-up tty reads as end of file
    if (errno == EINTR) continue;
    if (errno == EIO) return TSerialIoResult::LineLost;
    if (errno != EAGAIN) {
      error = errno;
      return TSerialIoResult::Failed;
    }
    if (returnAtOnce) return TSerialIoResult::Timeout;

    const int64_t now = NowMs();
    int64_t wait = -1;
    if (total > 0) {
      wait = deadline - now;
      if (wait <= 0) return TSerialIoResult::Timeout;
    }
    if (useInterval && done > 0) {
      int64_t gap = lastByte + timeouts.ReadInterval - now;
      if (gap <= 0) return TSerialIoResult::Timeout;
      wait = wait < 0 ? gap : std::min(wait, gap);
    }
    TSerialIoResult r = WaitFor(POLLIN, wait < 0 ? -1 : ClipWait(wait), abortFlag, error);
    if (r != TSerialIoResult::Complete && r != TSerialIoResult::Timeout) return r;
  }
}

TSerialIoResult TSerialDevice::Write(const char* buffer, size_t count,
                                     const TSerialTimeouts& timeouts,
                                     const std::atomic<bool>* abortFlag, size_t& done,
                                     int& error) {
  TSerialIoResult early;
  if (EndsBeforeWaiting(count, abortFlag, done, error, early)) return early;

  const int64_t total = static_cast<int64_t>(timeouts.WriteTotalMultiplier) *
                            static_cast<int64_t>(count) +
                        timeouts.WriteTotalConstant;
  const int64_t deadline = NowMs() + total;
  for (;;) {
    ssize_t n = write(Fd, buffer + done, count - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      if (done == count) return TSerialIoResult::Complete;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EIO) return TSerialIoResult::LineLost;
    if (n < 0 && errno != EAGAIN) {
      error = errno;
      return TSerialIoResult::Failed;
    }
    int64_t wait = -1;
    if (total > 0) {
      wait = Remaining(deadline);
      if (wait <= 0) return TSerialIoResult::Timeout;
    }
    TSerialIoResult r = WaitFor(POLLOUT, wait < 0 ? -1 : ClipWait(wait), abortFlag, error);
    if (r != TSerialIoResult::Complete && r != TSerialIoResult::Timeout) return r;
  }
}

void TSerialDevice::Cancel() {
  SignalEvent(CancelFd);
  CancelPending.store(true, std::memory_order_release);
}

void TSerialDevice::SetRxWatch(bool on) {
  std::lock_guard lock(WatchLock);
  RxWatch = on;
  UpdateWatch();
}

void TSerialDevice::UpdateWatch() {
  if (Fd < 0 || HangupReported || Watching == RxWatch) return;
  if (RxWatch) {
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLET;
    ev.data.fd = Fd;
    Watching = epoll_ctl(EpollFd, EPOLL_CTL_ADD, Fd, &ev) == 0;
    // Adding the tty reports what waits on the line; what waits read ahead is ours to report.
    std::lock_guard lock(QueueLock);
    if (Watching && !Queue.empty()) SignalEvent(QueuedFd);
  } else {
    epoll_ctl(EpollFd, EPOLL_CTL_DEL, Fd, nullptr);
    Watching = false;
  }
}

size_t TSerialDevice::TakeQueued(char* buffer, size_t count) {
  std::lock_guard lock(QueueLock);
  size_t n = std::min(count, Queue.size());
  if (n == 0) return 0;
  std::memcpy(buffer, Queue.data(), n);
  Queue.erase(0, n);
  return n;
}

int32_t TSerialDevice::InputCount() const {
  if (Fd < 0) return 0;
  int count = 0;
  if (ioctl(Fd, FIONREAD, &count) != 0) count = 0;
  std::lock_guard lock(QueueLock);
  return count + static_cast<int32_t>(Queue.size());
}

void TSerialDevice::Purge() {
  if (Fd < 0) return;
  std::lock_guard lock(QueueLock);
  Queue.clear();
  tcflush(Fd, TCIOFLUSH);
}

void TSerialDevice::PurgeInput() {
  if (Fd < 0) return;
  std::lock_guard lock(QueueLock);
  Queue.clear();
  tcflush(Fd, TCIFLUSH);
}

TSerialDevice::TRxEvent TSerialDevice::WaitRxEvent() {
  for (;;) {
    epoll_event events[3];
    int n = epoll_wait(EpollFd, events, 3, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return TRxEvent::Failed;
    }
    bool woken = false, received = false, lineError = false, queued = false;
    for (int i = 0; i < n; ++i) {
      if (events[i].data.fd == WakeFd) {
        woken = true;
      } else if (events[i].data.fd == QueuedFd) {
        queued = true;
      } else {
        if (events[i].events & EPOLLIN) received = true;
        if (events[i].events & (EPOLLERR | EPOLLHUP)) lineError = true;
      }
    }
    if (woken) {
      DrainEvent(WakeFd);  // a queue signal stays ready for the next wait
      return TRxEvent::Woken;
    }
    if (queued) {
      // Drained before the queue is looked at, so bytes queued after the look signal anew;
      // bytes a reader already took leave nothing to report.
      DrainEvent(QueuedFd);
      if (InputCount() > 0) received = true;
    }
    if (lineError) {
      // A hung-up line stays "ready" for ever; report it once and stop watching it,
      // so the event thread sleeps until it is woken.
      std::lock_guard lock(WatchLock);
      if (HangupReported) continue;
      HangupReported = true;
      if (Watching) epoll_ctl(EpollFd, EPOLL_CTL_DEL, Fd, nullptr);
      Watching = false;
      return received && InputCount() > 0 ? TRxEvent::Received : TRxEvent::LineError;
    }
    if (received) return TRxEvent::Received;
  }
}

void TSerialDevice::WakeRxEvent() { SignalEvent(WakeFd); }

}  // namespace platform
