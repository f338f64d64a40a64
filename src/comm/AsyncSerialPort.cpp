/*
 * Opens a COM port, moves whole blocks of bytes through it and reports arriving characters from a
 * second thread. Read and Write open the port on demand, then run one at a time under IoLock, and
 * an outcome other than Complete becomes an exception in RaiseTransferError. Arrivals take another
 * path: the event thread waits on the same device handle, filters by its mask and calls Dispatch,
 * which hands the byte count to the OnRxChar handler. Settings live in fields of the port, so they
 * can change while it is closed and reach the device at the next Open.
 */
#include "comm/AsyncSerialPort.h"

#include <cerrno>

#include "core/Format.h"
#include "platform/ComPortMap.h"

namespace {

const char* const kNoContact = "Нет связи с устройством";
const char* const kBadPortNumber = "Неверный номер COM порта";
const char* const kLineLost = "Линия связи разорвана";

}  // namespace

// ---------------------------------------------------------------- TCommEventChars

void TCommEventChars::Assign(const TCommEventChars& source) {
  for (int i = 0; i < 5; ++i) Chars[i] = source.Chars[i];
  if (Owner && Owner->IsOpen()) Owner->ApplyLineSettings();
}

void TCommEventChars::SetChar(TIndex index, char value) {
  // TIndex counts from 1, so ciXoff (2) lands in Chars[1]. ApplyLineSettings passes just the XON
  // and XOFF characters to the device.
  Chars[index - 1] = value;
  if (Owner && Owner->IsOpen()) Owner->ApplyLineSettings();
}

// ---------------------------------------------------------------- TCommEventThread

TCommEventThread::TCommEventThread(platform::TSerialDevice& handle, TCommEventSet eventSet)
    : EventMask(eventSet & kAllCommEvents), Handle(handle) {
  // Started in the body, when every member is built, because Execute uses them at once.
  Thread = std::thread([this] { Execute(); });
}

TCommEventThread::~TCommEventThread() {
  // The flag must be set before the wake-up: Execute tests it again after Woken, and in the other
  // order it could go back to waiting and leave the join hanging.
  Terminated.store(true, std::memory_order_release);
  Handle.WakeRxEvent();
  if (Thread.joinable()) Thread.join();
}

void TCommEventThread::SetOnSignal(TSignalEvent callback) {
  std::lock_guard lock(SignalLock);
  OnSignal = std::move(callback);
}

void TCommEventThread::Execute() {
  try {
    while (!Terminated.load(std::memory_order_acquire)) {
      platform::TSerialDevice::TRxEvent event = Handle.WaitRxEvent();
      if (event == platform::TSerialDevice::TRxEvent::Failed) break;
      if (event == platform::TSerialDevice::TRxEvent::Woken) continue;
      Events = (event == platform::TSerialDevice::TRxEvent::Received ? evRxChar : evErr) &
               EventMask;
      // The second test keeps an event that arrives during shutdown from reaching the handler.
      if (Events != 0 && !Terminated.load(std::memory_order_acquire)) DoOnSignal();
    }
    // Nothing queued survives the port's close.
    Handle.Purge();
  } catch (...) {
    // The thread ends silently; the port goes on without notifications.
  }
}

void TCommEventThread::DoOnSignal() {
  TSignalEvent callback;
  {
    // The callback is copied under the lock and run outside it, so a slow handler does not block
    // SetOnSignal.
    std::lock_guard lock(SignalLock);
    callback = OnSignal;
  }
  if (!callback) return;
  // Caught here, an exception costs one notification; reaching Execute, it would end the loop and
  // all later ones.
  try {
    callback(this, Events);
  } catch (const std::exception& e) {
    Logger.Get().Error(std::string("TCommEventThread.DoOnSignal: ") + e.what());
  } catch (...) {
    Logger.Get().Error("TCommEventThread.DoOnSignal: unknown exception");
  }
}

// ---------------------------------------------------------------- TCustomSerialPort

TCustomSerialPort::TCustomSerialPort() : TCustomSerialPort("TCustomSerialPort") {}

TCustomSerialPort::TCustomSerialPort(const char* className) : Logger(className) {}

// Closing here joins the event thread while OnRxChar and its lock, which Dispatch uses, still
// exist.
TCustomSerialPort::~TCustomSerialPort() { Close(); }

void TCustomSerialPort::OpenHandle() {
  std::string path = platform::ComPortPath(PortNumber);
  GetLogger().Debug("Open port " + (path.empty() ? Format("COM%d", PortNumber) : path));
  int error = 0;
  // An empty path means the number has no device; it counts as Missing without an open attempt,
  // and error stays 0.
  const platform::TSerialOpenResult result =
      path.empty() ? platform::TSerialOpenResult::Missing : Handle.Open(path, error);
  if (result == platform::TSerialOpenResult::Ok) return;
  if (path.empty())
    GetLogger().Error(Format("Open COM%d: нет такого порта", PortNumber));
  else
    GetLogger().Error(Format("Open COM%d: %d, %s", PortNumber, error, platform::SystemErrorText(error).c_str()));
  // A Denied result raises the Access subclass; the other failures raise the base class,
  // EAsyncSerialPortDenied.
  if (result == platform::TSerialOpenResult::Denied)
    throw EAsyncSerialPortAccess(Format(
        "Нет доступа к порту COM%d: в Linux пользователь должен входить в группу dialout", PortNumber));
  throw EAsyncSerialPortDenied(Format("Порт COM%d недоступен", PortNumber));
}

void TCustomSerialPort::Open() {
  if (IsOpen()) return;
  OpenHandle();
  EventThread = std::make_unique<TCommEventThread>(Handle, EventSet);
  EventThread->SetOnSignal(
      [this](TCommEventThread* sender, uint32_t events) { Dispatch(sender, events); });
  try {
    ApplyLineSettings();
  } catch (...) {
    // A port left open at settings it refused would talk at the wrong speed.
    Close();
    throw;
  }
  // Time-outs need no system call here: every transfer passes them to the device.
}

void TCustomSerialPort::Close() {
  if (!IsOpen()) return;
  GetLogger().Debug("Close");
  // The thread goes first: it waits on Handle by reference and purges it on the way out, so the
  // handle must still be open.
  EventThread.reset();
  Handle.Close();
}

void TCustomSerialPort::ApplyLineSettings() {
  if (!IsOpen()) return;
  platform::TSerialLineSettings settings;
  settings.BaudRate = BaudRate;
  settings.XonChar = static_cast<uint8_t>(EventChars.GetXonChar());
  settings.XoffChar = static_cast<uint8_t>(EventChars.GetXoffChar());
  int error = Handle.Configure(settings);
  if (error != 0) throw EOSError(error);
}

void TCustomSerialPort::SetPortNumber(int32_t value) {
  // With COM3 open, setting 3 keeps the connection, 4 closes it, and 33 raises before Close and
  // leaves COM3 open.
  if (value == PortNumber) return;
  if (value < kMinComPort || value > kMaxComPort) throw EAsyncSerialPortDenied(kBadPortNumber);
  Close();
  PortNumber = value;
}

void TCustomSerialPort::SetBaudRate(int32_t value) {
  if (value == BaudRate) return;
  int32_t old = BaudRate;
  // Stored first because ApplyLineSettings reads the field. On a closed port nothing is checked
  // here; a refused speed shows up at the next Open.
  BaudRate = value;
  try {
    ApplyLineSettings();
  } catch (...) {
    BaudRate = old;  // the line still runs at the old speed; say so
    throw;
  }
}

void TCustomSerialPort::SetTimeouts(uint32_t readInterval, uint32_t readTotalMultiplier,
                                    uint32_t readTotalConstant, uint32_t writeTotalMultiplier,
                                    uint32_t writeTotalConstant) {
  Timeouts = {readInterval, readTotalMultiplier, readTotalConstant, writeTotalMultiplier,
              writeTotalConstant};
}

// Each branch throws. EAbort keeps a requested stop apart from real failures, and the system error
// code matters just in the default branch.
void TCustomSerialPort::RaiseTransferError(platform::TSerialIoResult result, int error) {
  switch (result) {
    case platform::TSerialIoResult::Cancelled:
      throw EAbort();
    case platform::TSerialIoResult::Timeout:
      throw EAsyncSerialPortException(kNoContact);
    case platform::TSerialIoResult::LineLost:
      throw EOSError(EIO, kLineLost);
    default:
      throw EOSError(error);
  }
}

void TCustomSerialPort::Write(const std::string& data) {
  if (data.empty()) return;
  Open();
  std::lock_guard lock(IoLock);
  size_t done = 0;
  int error = 0;
  platform::TSerialIoResult r =
      Handle.Write(data.data(), data.size(), Timeouts, AbortFlag, done, error);
  if (r != platform::TSerialIoResult::Complete) RaiseTransferError(r, error);
}

void TCustomSerialPort::Read(std::string& data, int32_t count) {
  // A negative count must stop here too: cast to size_t it would ask for a huge buffer.
  if (count <= 0) return;
  Open();
  std::lock_guard lock(IoLock);
  // The buffer gets its full size beforehand, so after an exception the length of data does not
  // tell how much arrived.
  data.assign(static_cast<size_t>(count), '\0');
  size_t done = 0;
  int error = 0;
  platform::TSerialIoResult r = Handle.Read(data.data(), data.size(), Timeouts, AbortFlag,
                                            done, error);
  if (r != platform::TSerialIoResult::Complete) RaiseTransferError(r, error);
}

TCustomSerialPort::TRxCharEvent TCustomSerialPort::GetOnRxChar() const {
  std::lock_guard lock(RxCharLock);
  return OnRxChar;
}

void TCustomSerialPort::SetOnRxChar(TRxCharEvent callback) {
  std::lock_guard lock(RxCharLock);
  OnRxChar = std::move(callback);
  // The device watches for input just while a handler is set and evRxChar is in the set: 0x01FF &
  // 0x0001 is non-zero, so by default the handler decides.
  Handle.SetRxWatch(static_cast<bool>(OnRxChar) && (EventSet & evRxChar));
}

// Takes no IoLock: the waiting transfer holds it, and Cancel would then wait for the very transfer
// it has to end.
void TCustomSerialPort::Cancel() { Handle.Cancel(); }

void TCustomSerialPort::PurgeInput() { Handle.PurgeInput(); }

void TCustomSerialPort::Dispatch(TCommEventThread*, uint32_t events) {
  // The count can be 0 when a Read has already taken the bytes; such an event, or one with evErr
  // alone, is dropped.
  int32_t waiting = Handle.InputCount();
  if (!(events & evRxChar) || waiting < 1) return;
  TRxCharEvent callback = GetOnRxChar();
  if (callback) callback(this, waiting);
}

// ---------------------------------------------------------------- GetComPortList

void GetComPortList(TComPortList& list) {
  // Earlier contents are replaced, and the order is the one ListComPorts delivers.
  list.clear();
  for (const platform::TComPortEntry& entry : platform::ListComPorts())
    list.push_back({Format("COM%d", entry.Number), entry.Number});
}
