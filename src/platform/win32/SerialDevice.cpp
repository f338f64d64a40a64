#include "platform/SerialDevice.h"

#include <windows.h>

#include <algorithm>

#include "platform/win32/WinText.h"

// The Win32 serial port: CreateFile with share mode 0 and overlapped I/O, DCB line
// settings, COMMTIMEOUTS set before a transfer whose time-outs differ from the port's, a
// cancel event waited on beside the transfer's completion, and WaitCommEvent for received
// characters.
//
// The objects of the header's fields: Fd the port, CancelFd the manual-reset cancel event,
// WakeFd the auto-reset wake event of WaitRxEvent, EpollFd the manual-reset completion
// event of Read and Write (they are serialised by the caller, so one event serves both),
// QueuedFd the manual-reset completion event of WaitRxEvent, which runs beside them.

namespace platform {
namespace {

using win32::AsHandle;
using win32::FromHandle;

// Every event kind the port knows (received character, flag character, transmit empty,
// CTS, DSR, RLSD, break, line error, ring).
constexpr DWORD kAllEvents = 0x1FF;

bool Aborted(const std::atomic<bool>* abortFlag) {
  return abortFlag && abortFlag->load(std::memory_order_acquire);
}

// What a removed USB adapter or a vanished line answers.
bool LineGone(DWORD error) {
  switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_BAD_COMMAND:
    case ERROR_GEN_FAILURE:
    case ERROR_DEVICE_REMOVED:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_NOT_READY:
    case ERROR_HANDLE_EOF:
    case ERROR_BROKEN_PIPE:
      return true;
    default:
      return false;
  }
}

TSerialIoResult FromError(DWORD error, int& code) {
  if (error == ERROR_OPERATION_ABORTED) return TSerialIoResult::Cancelled;
  if (LineGone(error)) return TSerialIoResult::LineLost;
  code = static_cast<int>(error);
  return TSerialIoResult::Failed;
}

// One overlapped transfer, its time-outs already set: started by start(), then a wait for the
// cancel event (first) or the completion. A cancelled transfer is cancelled here, on the
// thread that started it (CancelIo reaches only the calling thread's I/O), and waited for,
// so nothing is left outstanding on the buffer or the OVERLAPPED record.
template <class TStart>
TSerialIoResult Transfer(HANDLE port, HANDLE cancel, HANDLE completion, size_t count,
                         const std::atomic<bool>* abortFlag, size_t& done, int& error,
                         TStart start) {
  OVERLAPPED ov;
  ZeroMemory(&ov, sizeof ov);
  ov.hEvent = completion;
  ResetEvent(completion);
  if (!start(port, &ov)) {
    DWORD e = GetLastError();
    if (e != ERROR_IO_PENDING) return FromError(e, error);
  }
  // A transfer that completed at once has signalled its event as well.
  HANDLE events[2] = {cancel, completion};
  DWORD w = WaitForMultipleObjects(2, events, FALSE, INFINITE);
  DWORD n = 0;
  if (w != WAIT_OBJECT_0 + 1) {
    DWORD e = GetLastError();
    CancelIo(port);
    GetOverlappedResult(port, &ov, &n, TRUE);
    done = n;
    if (w == WAIT_OBJECT_0) return TSerialIoResult::Cancelled;
    error = static_cast<int>(e);
    return TSerialIoResult::Failed;
  }
  if (!GetOverlappedResult(port, &ov, &n, TRUE)) {
    done = n;
    DWORD e = GetLastError();
    // Windows ends a timed-out transfer successfully with fewer bytes; wine ends it with
    // STATUS_TIMEOUT, which reads as ERROR_TIMEOUT. Both are the time-out.
    if (e == ERROR_TIMEOUT) return TSerialIoResult::Timeout;
    return FromError(e, error);
  }
  done = n;
  if (n >= count) return TSerialIoResult::Complete;
  return Aborted(abortFlag) ? TSerialIoResult::Cancelled : TSerialIoResult::Timeout;
}

}  // namespace

TSerialDevice::TSerialDevice() {
  CancelFd = FromHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  WakeFd = FromHandle(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  EpollFd = FromHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  QueuedFd = FromHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  // CreateEvent fails with NULL; the fields keep -1 for invalid.
  for (intptr_t* h : {&CancelFd, &WakeFd, &EpollFd, &QueuedFd})
    if (*h == 0) *h = -1;
}

TSerialDevice::~TSerialDevice() {
  Close();
  for (intptr_t h : {CancelFd, WakeFd, EpollFd, QueuedFd})
    if (h != -1) CloseHandle(AsHandle(h));
}

TSerialOpenResult TSerialDevice::Open(const std::string& path, int& error) {
  error = 0;
  if (Fd != -1) return TSerialOpenResult::Ok;
  if (CancelFd == -1 || WakeFd == -1 || EpollFd == -1 || QueuedFd == -1) {
    error = ERROR_NOT_ENOUGH_MEMORY;
    return TSerialOpenResult::Failed;
  }
  // Share mode 0: while we hold the port nobody else opens it, and a port held by another
  // program refuses us (access denied).
  HANDLE port = CreateFileW(win32::Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (port == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    error = static_cast<int>(e);
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return TSerialOpenResult::Missing;
    if (e == ERROR_ACCESS_DENIED || e == ERROR_SHARING_VIOLATION) return TSerialOpenResult::Busy;
    return TSerialOpenResult::Failed;
  }
  SetHandleInformation(port, HANDLE_FLAG_INHERIT, 0);
  SetCommMask(port, kAllEvents);
  TimeoutsApplied = false;
  std::lock_guard lock(WatchLock);
  Fd = FromHandle(port);
  HangupReported = false;
  Watching = false;
  ResetEvent(AsHandle(WakeFd));
  ResetEvent(AsHandle(CancelFd));
  CancelPending.store(false, std::memory_order_relaxed);
  return TSerialOpenResult::Ok;
}

void TSerialDevice::Close() {
  if (Fd == -1) return;
  std::lock_guard lock(WatchLock);
  CloseHandle(AsHandle(Fd));
  Fd = -1;
  Watching = false;
  TimeoutsApplied = false;
}

bool TSerialDevice::ApplyTimeouts(const TSerialTimeouts& t, int& error) {
  if (TimeoutsApplied && AppliedTimeouts == t) return true;
  COMMTIMEOUTS ct;
  ct.ReadIntervalTimeout = t.ReadInterval;
  ct.ReadTotalTimeoutMultiplier = t.ReadTotalMultiplier;
  ct.ReadTotalTimeoutConstant = t.ReadTotalConstant;
  ct.WriteTotalTimeoutMultiplier = t.WriteTotalMultiplier;
  ct.WriteTotalTimeoutConstant = t.WriteTotalConstant;
  // After a failure the port's time-outs are not known: the next transfer sets them again.
  TimeoutsApplied = SetCommTimeouts(AsHandle(Fd), &ct) != 0;
  if (!TimeoutsApplied) {
    error = static_cast<int>(GetLastError());
    return false;
  }
  AppliedTimeouts = t;
  return true;
}

int TSerialDevice::Configure(const TSerialLineSettings& settings) {
  if (Fd == -1) return ERROR_INVALID_HANDLE;
  HANDLE port = AsHandle(Fd);
  DCB dcb;
  ZeroMemory(&dcb, sizeof dcb);
  dcb.DCBlength = sizeof dcb;
  dcb.BaudRate = static_cast<DWORD>(settings.BaudRate);
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.XonChar = static_cast<char>(settings.XonChar);
  dcb.XoffChar = static_cast<char>(settings.XoffChar);
  dcb.XonLim = static_cast<WORD>(settings.InQueueSize / 4);
  dcb.XoffLim = static_cast<WORD>(settings.InQueueSize / 4);
  // Binary mode alone: no parity check, no CTS/DSR flow control, DTR and RTS off,
  // no XON/XOFF, no abort on error.
  dcb.fBinary = 1;
  if (!SetCommState(port, &dcb)) return static_cast<int>(GetLastError());
  // A driver that cannot size its queues keeps its own; nothing depends on them.
  SetupComm(port, static_cast<DWORD>(settings.InQueueSize),
            static_cast<DWORD>(settings.OutQueueSize));
  return 0;
}

bool TSerialDevice::EndsBeforeWaiting(size_t count, const std::atomic<bool>* abortFlag,
                                      size_t& done, int& error, TSerialIoResult& result) {
  done = 0;
  error = 0;
  if (Fd == -1) {
    error = ERROR_INVALID_HANDLE;
    result = TSerialIoResult::Failed;
    return true;
  }
  // A Cancel with nothing waiting does not reach this transfer.
  if (CancelPending.exchange(false, std::memory_order_acq_rel)) ResetEvent(AsHandle(CancelFd));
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
  // MAXDWORD interval and no total: Windows returns at once with what is buffered. wine's
  // overlapped read takes that for "no time-out" and waits, so the buffered count is
  // looked at first and only that much is asked for.
  size_t ask = count;
  if (timeouts.ReadInterval == kMaxTimeout && timeouts.ReadTotalMultiplier == 0 &&
      timeouts.ReadTotalConstant == 0) {
    ask = std::min(count, static_cast<size_t>(std::max(InputCount(), 0)));
    if (ask == 0) return TSerialIoResult::Timeout;
  }
  if (!ApplyTimeouts(timeouts, error)) return TSerialIoResult::Failed;
  TSerialIoResult r = Transfer(AsHandle(Fd), AsHandle(CancelFd), AsHandle(EpollFd), ask,
                               abortFlag, done, error, [&](HANDLE port, OVERLAPPED* ov) {
                                 return ReadFile(port, buffer, static_cast<DWORD>(ask), nullptr, ov) != 0;
                               });
  BytesTaken.fetch_add(done, std::memory_order_relaxed);
  return r == TSerialIoResult::Complete && done < count ? TSerialIoResult::Timeout : r;
}

TSerialIoResult TSerialDevice::Write(const char* buffer, size_t count,
                                     const TSerialTimeouts& timeouts,
                                     const std::atomic<bool>* abortFlag, size_t& done,
                                     int& error) {
  TSerialIoResult early;
  if (EndsBeforeWaiting(count, abortFlag, done, error, early)) return early;
  if (!ApplyTimeouts(timeouts, error)) return TSerialIoResult::Failed;
  return Transfer(AsHandle(Fd), AsHandle(CancelFd), AsHandle(EpollFd), count, abortFlag,
                  done, error, [&](HANDLE port, OVERLAPPED* ov) {
                    return WriteFile(port, buffer, static_cast<DWORD>(count), nullptr, ov) != 0;
                  });
}

void TSerialDevice::Cancel() {
  // SetEvent only: safe from the console's control thread. The waiting transfer cancels
  // its own I/O when it wakes.
  if (CancelFd == -1) return;
  SetEvent(AsHandle(CancelFd));
  CancelPending.store(true, std::memory_order_release);
}

int32_t TSerialDevice::InputCount() const {
  if (Fd == -1) return 0;
  DWORD errors = 0;
  COMSTAT stat;
  ZeroMemory(&stat, sizeof stat);
  if (!ClearCommError(AsHandle(Fd), &errors, &stat)) return 0;
  return static_cast<int32_t>(stat.cbInQue);
}

void TSerialDevice::Purge() {
  if (Fd == -1) return;
  BytesTaken.fetch_add(static_cast<uint64_t>(std::max(InputCount(), 0)), std::memory_order_relaxed);
  PurgeComm(AsHandle(Fd), PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
}

void TSerialDevice::PurgeInput() {
  if (Fd == -1) return;
  BytesTaken.fetch_add(static_cast<uint64_t>(std::max(InputCount(), 0)), std::memory_order_relaxed);
  PurgeComm(AsHandle(Fd), PURGE_RXCLEAR);
}

void TSerialDevice::SetRxWatch(bool on) {
  std::lock_guard lock(WatchLock);
  if (RxWatch == on) return;
  RxWatch = on;
  // The event thread takes the change at its next wait.
  if (WakeFd != -1) SetEvent(AsHandle(WakeFd));
}

namespace {

// State of the event thread's waits; each open port has an event thread of its own.
// Polling: WaitCommEvent does not work on this line (wine on a pseudo-terminal: it ends
// every wait at once, or refuses the mask, as the line has no modem status), so the
// input count is watched instead. Seen: the bytes that had come by the last look (those
// taken off the line and those waiting): the count alone falls with every read, and input
// that comes after a read would hide below the count seen before it.
thread_local bool tPolling = false;
thread_local uint64_t tSeen = 0;

// WaitCommEvent's answers that mean the line cannot be watched by events at all.
bool EventsUnsupported(DWORD error) {
  return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_PARAMETER ||
         error == ERROR_OPERATION_ABORTED;
}

constexpr DWORD kPollMs = 10;

}  // namespace

TSerialDevice::TRxEvent TSerialDevice::WaitRxEvent() {
  for (;;) {
    bool watch;
    bool starting;
    {
      std::lock_guard lock(WatchLock);
      if (Fd == -1) return TRxEvent::Failed;
      watch = RxWatch && !HangupReported;
      starting = watch && !Watching;
      Watching = watch;
    }
    if (!watch) {
      // Nobody to tell, or the line is gone: sleep until woken.
      WaitForSingleObject(AsHandle(WakeFd), INFINITE);
      return TRxEvent::Woken;
    }
    if (starting) {
      const int32_t waiting = InputCount();
      tSeen = BytesTaken.load(std::memory_order_relaxed) + static_cast<uint64_t>(std::max(waiting, 0));
      if (waiting > 0) return TRxEvent::Received;
    }

    if (tPolling) {
      // New input is what had not come by the last look; what nobody reads is told once.
      if (WaitForSingleObject(AsHandle(WakeFd), kPollMs) == WAIT_OBJECT_0) return TRxEvent::Woken;
      const uint64_t seen = BytesTaken.load(std::memory_order_relaxed) +
                            static_cast<uint64_t>(std::max(InputCount(), 0));
      const bool grown = seen > tSeen;
      tSeen = seen;
      if (grown) return TRxEvent::Received;
      continue;
    }

    HANDLE port = AsHandle(Fd);
    HANDLE done = AsHandle(QueuedFd);
    ResetEvent(done);
    OVERLAPPED ov;
    ZeroMemory(&ov, sizeof ov);
    ov.hEvent = done;
    DWORD events = 0;
    DWORD failure = 0;
    if (!WaitCommEvent(port, &events, &ov)) {
      DWORD e = GetLastError();
      if (e == ERROR_IO_PENDING) {
        HANDLE waits[2] = {AsHandle(WakeFd), done};
        DWORD w = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
        DWORD n = 0;
        if (w != WAIT_OBJECT_0 + 1) {
          // Setting the mask again completes the pending wait; it is waited for, so no
          // wait is left outstanding on the OVERLAPPED record.
          SetCommMask(port, kAllEvents);
          GetOverlappedResult(port, &ov, &n, TRUE);
          return w == WAIT_OBJECT_0 ? TRxEvent::Woken : TRxEvent::Failed;
        }
        if (!GetOverlappedResult(port, &ov, &n, FALSE)) failure = GetLastError();
      } else {
        failure = e;
      }
    }
    if (failure != 0) {
      DWORD errors = 0;
      ClearCommError(port, &errors, nullptr);
      SetCommMask(port, kAllEvents);
      // Nothing of ours ended this wait: the line has no events to give.
      if (EventsUnsupported(failure)) {
        tPolling = true;
        const int32_t waiting = InputCount();
        tSeen = BytesTaken.load(std::memory_order_relaxed) + static_cast<uint64_t>(std::max(waiting, 0));
        if (waiting > 0) return TRxEvent::Received;
        continue;
      }
      // A line that is gone fails every wait at once: report it once, then sleep.
      std::lock_guard lock(WatchLock);
      HangupReported = true;
      return LineGone(failure) ? TRxEvent::LineError : TRxEvent::Failed;
    }
    if (events & EV_RXCHAR) return TRxEvent::Received;
    if (events & (EV_ERR | EV_BREAK)) {
      DWORD errors = 0;
      ClearCommError(port, &errors, nullptr);
      return TRxEvent::LineError;
    }
    // Other kinds have no handler; a zero mask means it was set again.
  }
}

void TSerialDevice::WakeRxEvent() {
  if (WakeFd != -1) SetEvent(AsHandle(WakeFd));
}

}  // namespace platform
