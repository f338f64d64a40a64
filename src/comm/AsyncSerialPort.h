#pragma once
// The serial port: exclusive open of COM n, fixed line settings (8N1, no flow control),
// blocking Read and Write bounded by time-outs, Cancel from another thread, and an event
// thread that reports received characters through OnRxChar.
//
// Threads:
// - Read, Write, Open, Close and the setters run on the caller's thread. Read and Write are
//   exclusive per port (IoLock), across all threads. Open, Close and the setters take no
//   lock: callers never run them while a transfer runs on another thread.
// - Cancel may run on any thread at any time; it wakes the transfer that is waiting now with
//   EAbort "Операция отменена". A Cancel with no transfer waiting has no effect on the next
//   one (each transfer starts by dropping an earlier signal); callers keep a stop flag of
//   their own for the time between transfers (see SetAbortFlag).
// - OnRxChar runs on the event thread; its handler may call Read. Close waits for the event
//   thread to end, so it must not be called from inside OnRxChar.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comm/SerialPortInterface.h"
#include "core/Exceptions.h"
#include "core/untLogger.h"
#include "platform/SerialDevice.h"

// A port number outside 1..32, or a port that cannot be opened.
class EAsyncSerialPortDenied : public Exception {
 public:
  using Exception::Exception;
};

// The user may not open the port (its device's permissions): the message says so and
// names the group that may.
class EAsyncSerialPortAccess : public EAsyncSerialPortDenied {
 public:
  using EAsyncSerialPortDenied::EAsyncSerialPortDenied;
};

// A transfer ended with fewer bytes than asked (the time-outs ran out).
class EAsyncSerialPortException : public Exception {
 public:
  using Exception::Exception;
};

// Event kinds, with the bit values of the Win32 event mask.
enum TCommEvent : uint32_t {
  evRxChar = 0x0001,
  evRxFlag = 0x0002,
  evTxEmpty = 0x0004,
  evCts = 0x0008,
  evDsr = 0x0010,
  evRlsd = 0x0020,
  evBreak = 0x0040,
  evErr = 0x0080,
  evRing = 0x0100,
};
using TCommEventSet = uint32_t;
constexpr TCommEventSet kAllCommEvents = 0x01FF;

constexpr int32_t kMinComPort = 1;
constexpr int32_t kMaxComPort = 32;

class TCustomSerialPort;

// The special characters of the line settings; changing one while the port is open
// applies the line settings again.
class TCommEventChars {
 public:
  enum TIndex { ciXon = 1, ciXoff = 2, ciError = 3, ciEof = 4, ciEvt = 5 };

  explicit TCommEventChars(TCustomSerialPort* owner) : Owner(owner) {}
  TCommEventChars(const TCommEventChars&) = delete;
  TCommEventChars& operator=(const TCommEventChars&) = delete;

  // Copies all five characters (and applies them once when the owner is open).
  void Assign(const TCommEventChars& source);

  char GetChar(TIndex index) const { return Chars[index - 1]; }
  void SetChar(TIndex index, char value);

  char GetXonChar() const { return GetChar(ciXon); }
  char GetXoffChar() const { return GetChar(ciXoff); }
  char GetErrorChar() const { return GetChar(ciError); }
  char GetEofChar() const { return GetChar(ciEof); }
  char GetEvtChar() const { return GetChar(ciEvt); }
  void SetXonChar(char value) { SetChar(ciXon, value); }
  void SetXoffChar(char value) { SetChar(ciXoff, value); }
  void SetErrorChar(char value) { SetChar(ciError, value); }
  void SetEofChar(char value) { SetChar(ciEof, value); }
  void SetEvtChar(char value) { SetChar(ciEvt, value); }

 private:
  TCustomSerialPort* Owner;
  char Chars[5] = {17, 19, 0, 0, 0};
};

// Waits for port events on a thread of its own and hands them to OnSignal.
// Constructed by the port when it opens, destroyed (and joined) when it closes.
class TCommEventThread {
 public:
  using TSignalEvent = std::function<void(TCommEventThread* sender, uint32_t events)>;

  TCommEventThread(platform::TSerialDevice& handle, TCommEventSet eventSet);
  ~TCommEventThread();
  TCommEventThread(const TCommEventThread&) = delete;
  TCommEventThread& operator=(const TCommEventThread&) = delete;

  // Set right after construction; an event that comes before it is dropped.
  void SetOnSignal(TSignalEvent callback);
  std::thread::id GetThreadId() const { return Thread.get_id(); }

 private:
  void Execute();
  void DoOnSignal();

  uint32_t EventMask;
  platform::TSerialDevice& Handle;
  uint32_t Events = 0;
  std::atomic<bool> Terminated{false};
  std::mutex SignalLock;
  TSignalEvent OnSignal;
  TLoggerHolder Logger{"TCommEventThread"};
  std::thread Thread;
};

class TCustomSerialPort : public ISerialPort {
 public:
  TCustomSerialPort();
  ~TCustomSerialPort() override;
  TCustomSerialPort(const TCustomSerialPort&) = delete;
  TCustomSerialPort& operator=(const TCustomSerialPort&) = delete;

  // Sends every byte or raises. Empty data returns at once without opening the port.
  void Write(const std::string& data) override;
  // Receives exactly count bytes or raises; count 0 returns at once, data untouched.
  void Read(std::string& data, int32_t count) override;
  void Read(int32_t count, std::string& data) { Read(data, count); }
  TRxCharEvent GetOnRxChar() const override;
  void SetOnRxChar(TRxCharEvent callback) override;
  void Cancel() override;

  void Open();
  void Close();
  bool IsOpen() const { return Handle.IsOpen(); }

  int32_t GetPortNumber() const { return PortNumber; }
  // Outside 1..32 raises "Неверный номер COM порта" and changes nothing; a new number
  // closes the port, and the next Open, Read or Write opens the new one.
  void SetPortNumber(int32_t value);
  int32_t GetBaudRate() const { return BaudRate; }
  void SetBaudRate(int32_t value);
  void SetTimeouts(uint32_t readInterval, uint32_t readTotalMultiplier,
                   uint32_t readTotalConstant, uint32_t writeTotalMultiplier,
                   uint32_t writeTotalConstant);
  platform::TSerialTimeouts GetTimeouts() const { return Timeouts; }
  TCommEventChars& GetEventChars() { return EventChars; }

  // A stop flag of the caller's, tested by every transfer when it starts and while it
  // waits: a stop that lands between the caller's own check and the transfer is not lost.
  // The flag must outlive the port or be reset to nullptr.
  void SetAbortFlag(const std::atomic<bool>* flag) { AbortFlag = flag; }
  // Drops received bytes nobody has read (stale answers, line noise).
  void PurgeInput();
  int32_t InputCount() const { return Handle.InputCount(); }

 protected:
  explicit TCustomSerialPort(const char* className);
  // Opens the system handle; raises EAsyncSerialPortDenied when it cannot (its subclass
  // EAsyncSerialPortAccess when the user may not), with the system's error in the log.
  virtual void OpenHandle();
  TLogger& GetLogger() { return Logger.Get(); }

 private:
  friend class TCommEventChars;
  void ApplyLineSettings();
  void Dispatch(TCommEventThread* sender, uint32_t events);
  [[noreturn]] void RaiseTransferError(platform::TSerialIoResult result, int error);

  platform::TSerialDevice Handle;
  std::mutex IoLock;
  int32_t InQueueSize = 4096;   // kept for the line settings' record; a tty sizes its own
  int32_t OutQueueSize = 2048;
  TCommEventSet EventSet = kAllCommEvents;
  int32_t BaudRate = 115200;
  std::unique_ptr<TCommEventThread> EventThread;
  TCommEventChars EventChars{this};
  mutable std::mutex RxCharLock;
  TRxCharEvent OnRxChar;
  int32_t PortNumber = 1;
  const std::atomic<bool>* AbortFlag = nullptr;
  TLoggerHolder Logger;
  platform::TSerialTimeouts Timeouts{1000, 0, 3000, 0, 1000};
};

// The only kind the program creates; all behaviour is in the base.
class TAsyncSerialPort : public TCustomSerialPort {
 public:
  TAsyncSerialPort() : TCustomSerialPort("TAsyncSerialPort") {}
};

// One COM port of the list: its name ("COM3") and its number.
struct TComPortItem {
  std::string Name;
  int32_t Number = 0;
};
using TComPortList = std::vector<TComPortItem>;

// Fills list with the COM ports present, ordered by number (COM10 after COM2). Ports
// numbered above 32 are listed too; opening one fails with "Неверный номер COM порта".
void GetComPortList(TComPortList& list);
