#pragma once
// A serial line as the operating system offers it: exclusive open, raw 8N1 line settings,
// transfers bounded by Win32-style time-outs, a cancel signal that wakes a waiting transfer,
// and a wait for received characters with the edge semantics of EV_RXCHAR.
// Nothing here throws: results are codes, system errors are errno values.
//
// Threads: one thread at a time runs Read or Write (the caller serialises them);
// Cancel may be called from any thread at any time (it writes to an event and stores a
// lock-free atomic, so it is async-signal-safe too); WaitRxEvent runs on one event thread and WakeRxEvent wakes it
// from any thread. Open, Close and Configure are never run while another thread is inside
// a transfer or WaitRxEvent.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace platform {

// Milliseconds, with the meaning of the Win32 COMMTIMEOUTS fields: a zero interval or a
// zero total (multiplier and constant both zero) is not used; an interval of kMaxTimeout
// with a zero read total returns at once with what is buffered.
struct TSerialTimeouts {
  uint32_t ReadInterval = 0;
  uint32_t ReadTotalMultiplier = 0;
  uint32_t ReadTotalConstant = 0;
  uint32_t WriteTotalMultiplier = 0;
  uint32_t WriteTotalConstant = 0;
  bool operator==(const TSerialTimeouts&) const = default;
};
constexpr uint32_t kMaxTimeout = 0xFFFFFFFFu;

struct TSerialLineSettings {
  int32_t BaudRate = 115200;
  uint8_t XonChar = 17;
  uint8_t XoffChar = 19;
  // Driver queue sizes (Win32 SetupComm; the XON and XOFF limits are a quarter of the
  // input queue). A tty sizes its own.
  int32_t InQueueSize = 4096;
  int32_t OutQueueSize = 2048;
};

// Denied: the user may not open it (POSIX EACCES/EPERM; on Windows a port held by another
// program answers access denied too, and is Busy).
enum class TSerialOpenResult { Ok, Missing, Busy, Denied, Failed };

enum class TSerialIoResult {
  Complete,   // every byte transferred
  Timeout,    // a time-out ended it early; the count says how far it came
  Cancelled,  // Cancel woke it, or the abort flag was set
  LineLost,   // the other end went away (hang-up, EIO, end of file)
  Failed      // another system error, in Error
};

class TSerialDevice {
 public:
  TSerialDevice();
  ~TSerialDevice();
  TSerialDevice(const TSerialDevice&) = delete;
  TSerialDevice& operator=(const TSerialDevice&) = delete;

  // Opens the tty at path for this object only: another holder of an exclusive lock
  // (our own port objects included) makes it Busy. Error holds errno on failure.
  TSerialOpenResult Open(const std::string& path, int& error);
  void Close();
  bool IsOpen() const { return Fd >= 0; }

  // Raw mode, 8 data bits, no parity, one stop bit, no flow control, receiver on,
  // modem lines ignored. Returns 0 or errno (EINVAL for a speed the system lacks).
  int Configure(const TSerialLineSettings& settings);

  // Transfers with the time-outs; done receives the bytes moved, error the errno of Failed.
  // Each call first drops a Cancel that came before it. When abortFlag is given and set,
  // the transfer ends as Cancelled at once (before waiting or while it waits).
  TSerialIoResult Read(char* buffer, size_t count, const TSerialTimeouts& timeouts,
                       const std::atomic<bool>* abortFlag, size_t& done, int& error);
  TSerialIoResult Write(const char* buffer, size_t count, const TSerialTimeouts& timeouts,
                        const std::atomic<bool>* abortFlag, size_t& done, int& error);

  // Wakes the transfer that is waiting now; a transfer that starts later is not affected.
  void Cancel();

  // Bytes waiting to be read (0 when closed).
  int32_t InputCount() const;
  // Discards what is queued in both directions (or only the input).
  void Purge();
  void PurgeInput();

  // Whether WaitRxEvent watches the line at all: with nobody to tell, received characters
  // need not wake the event thread (it would only compete with the reading thread).
  // Any thread; kept across Close and Open. Characters already waiting when the watch
  // starts are reported at once.
  void SetRxWatch(bool on);

  // The event thread's wait: blocks until characters arrive that were not reported before
  // (or the line reports an error or hang-up once), or until WakeRxEvent. Characters
  // that nobody reads are reported once only, so an idle reader costs nothing. Bytes a
  // read took from the line ahead of its count are new characters too: they are reported
  // once they are queued, as the line no longer shows them.
  enum class TRxEvent { Received, LineError, Woken, Failed };
  TRxEvent WaitRxEvent();
  void WakeRxEvent();

 private:
  // The common start of a transfer; true with the result when it ends before any wait.
  bool EndsBeforeWaiting(size_t count, const std::atomic<bool>* abortFlag, size_t& done,
                         int& error, TSerialIoResult& result);
  TSerialIoResult WaitFor(short events, int timeoutMs, const std::atomic<bool>* abortFlag,
                          int& error);
  // Windows only: sets the port's time-outs unless they are the ones it has already.
  bool ApplyTimeouts(const TSerialTimeouts& timeouts, int& error);

  // POSIX only (the epoll watch and the read-ahead Queue); Windows defines neither.
  void UpdateWatch();  // under WatchLock
  size_t TakeQueued(char* buffer, size_t count);

  // The system's objects, each the implementation's own: descriptors on POSIX (the tty,
  // an eventfd for Cancel, one for WakeRxEvent, the edge-triggered epoll watch of the tty,
  // an eventfd that tells the watch of bytes read ahead into Queue), HANDLEs on Windows
  // (the port, the cancel and wake events, the transfers' completion event, and in QueuedFd
  // the completion event of WaitRxEvent's waits).
  // -1 is invalid on both.
  intptr_t Fd = -1;
  intptr_t CancelFd = -1;
  intptr_t WakeFd = -1;
  intptr_t EpollFd = -1;
  intptr_t QueuedFd = -1;
  // Set by Cancel after it signals CancelFd, so a transfer drains the event only when
  // there is something to drain.
  std::atomic<bool> CancelPending{false};
  // Windows only: what the port was last given, valid until Close or a failed setting.
  TSerialTimeouts AppliedTimeouts;
  bool TimeoutsApplied = false;
  std::mutex WatchLock;  // RxWatch, Watching, HangupReported and the epoll set
  bool RxWatch = false;
  bool Watching = false;
  bool HangupReported = false;
  // Bytes taken from the line ahead of the reader; they count as waiting input.
  mutable std::mutex QueueLock;
  std::string Queue;
  // Windows only: bytes taken off the line by reads and purges, so that an event thread
  // that watches the input count tells new input from what it saw before the reads.
  std::atomic<uint64_t> BytesTaken{0};
};

}  // namespace platform
