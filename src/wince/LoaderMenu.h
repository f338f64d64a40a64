#pragma once
// The dialogue with the terminal's Ethernet boot loader (EBoot) over its serial console:
// catches the boot, recognises the menu, keeps the settings it shows (Params), and changes
// one setting at a time by key and value, checking the reprinted menu.
//
// Threads: DataReceived (and so the parsing and OnStateChange) runs on the port's event
// thread; the public operations run on the caller's thread (GUI or a loader worker) and
// poll State. State is atomic: a waiter that sees msMenuActive (acquire) also sees the
// Params written before it (release). Params is written only while the menu is printed.
// Buffer has a lock of its own only because Reset may come from the GUI thread.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "comm/SerialPortInterface.h"
#include "core/Exceptions.h"
#include "core/untLogger.h"

class TTaskState;

enum TMenuState : uint8_t { msNone = 0, msMenuPrint = 1, msMenuActive = 2, stWaitLine = 3 };

using TSixBytes = std::array<uint8_t, 6>;

struct TLoaderParams {
  std::string IPAddress;
  std::string SubnetMask;
  int32_t BootDelay = 0;
  bool DHCPEnabled = false;
  bool LaunchExisting = false;
  bool ProgramRAMImage = false;
  TSixBytes MAC{};
  bool KernelDebugger = false;
  bool SupportBinFS = false;
  TSixBytes UDID{};
  bool USB = false;
};

// Six bytes from "00.1f.02.03.04.05" or "00:1F:02:03:04:05".
class TMACHelper {
 public:
  static void Clear(TSixBytes& bytes) { bytes.fill(0); }
  static void FromString(const std::string& text, TSixBytes& bytes);
};
class TUDIDHelper : public TMACHelper {};

class ELoaderMenuTimeout : public Exception {
 public:
  ELoaderMenuTimeout() : Exception("Нет ответа от устройства по COM-порту") {}
};

class ELoaderMenuSetParam : public Exception {
 public:
  explicit ELoaderMenuSetParam(const std::string& name) : Exception("Не удалось установить параметр " + name) {}
};

class TLoaderMenu {
 public:
  using TNotifyEvent = std::function<void(TLoaderMenu* sender)>;

  // The most of an unfinished line kept; a console that never ends its line cannot grow
  // the buffer beyond it (the tail is kept, where the prompts are).
  static constexpr size_t kMaxBuffer = 4096;

  TLoaderMenu(ISerialPortPtr port, TTaskState& taskState);
  ~TLoaderMenu();
  TLoaderMenu(const TLoaderMenu&) = delete;
  TLoaderMenu& operator=(const TLoaderMenu&) = delete;

  void Reset();
  void RequestMenu();
  void EnsureMenu();
  void SetDHCP(bool enabled);
  void SetIPAddress(const std::string& ip, const std::string& mask);
  void SetMACSerial(uint32_t serial);
  void SelectW();
  void SetSupportBinFS(bool enabled);
  void SetUSB(bool enabled);
  void LowLevelFormat();
  void FormatFlash(uint32_t timeout);
  void StartDownload();
  void CancelIO();
  // Breaks off the wait that runs now and every later step until Reset: each raises EAbort
  // before it sends anything.
  // Any thread, a signal handler too (one atomic store); a wait notices within 100 ms.
  void Stop() { Stopped.store(true, std::memory_order_release); }
  uint32_t MACSerial() const;

  TMenuState GetState() const { return State.load(std::memory_order_acquire); }
  size_t BufferSize();
  const ISerialPortPtr& GetPort() const { return Port; }

  // The port's OnRxChar handler (installed by the constructor).
  void DataReceived(ISerialPort* sender, int32_t count);

  std::atomic<uint32_t> MenuTimeout{1000};
  std::atomic<uint32_t> MenuLineTimeout{1000};
  TLoaderParams Params;
  TNotifyEvent OnStateChange;  // set before the port opens

 private:
  void SendText(const std::string& text);
  void SetState(TMenuState state);
  void ProcessLine(const std::string& line);
  void ParseMenuLine(const std::string& line);
  void WaitState(TMenuState state, uint32_t timeout);
  void WaitStateProgress(TMenuState state, uint32_t timeout);
  // progress: checks for a stop and sets the task's position to the time waited.
  void WaitForState(TMenuState state, uint32_t timeout, bool progress);
  void WaitPrompt(const std::string& expected, uint32_t timeout);
  void CheckStopped() const;
  void ToggleAndCheck(const char* key, bool wanted, const bool& shown, const char* name);
  [[noreturn]] void RaiseSetParam(const std::string& name);
  TLogger& GetLogger() { return Logger.Get(); }

  std::mutex BufferLock;
  std::string Buffer;
  std::string LastPrompt;
  std::atomic<TMenuState> State{msNone};
  std::atomic<bool> Stopped{false};
  ISerialPortPtr Port;
  TLoggerHolder Logger{"TLoaderMenu"};
  TTaskState& TaskState;
};

// Trims blanks and control characters (everything up to the blank) on both sides / the right.
std::string TrimMenuText(const std::string& s);
std::string TrimMenuTextRight(const std::string& s);
