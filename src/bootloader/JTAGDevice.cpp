#include "bootloader/JTAGDevice.h"

#include <algorithm>
#include <chrono>
#include <iterator>

#include "bootloader/DeviceUtils.h"
#include "bootloader/JTAGFrame.h"
#include "bootloader/untError.h"
#include "core/Cp1251.h"
#include "core/Format.h"
#include "core/LineRates.h"
#include "core/WaitBound.h"

namespace {

const std::string kSeparator(61, '-');
const char* const kBlockNumber = "номера блока";
constexpr int32_t kMaxBlockNumber = 65535;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// How long bytes take on the line: ten bits each (a start bit, eight data bits, a stop bit).
int64_t WireMs(size_t bytes, int32_t baudRate) {
  return baudRate > 0 ? (static_cast<int64_t>(bytes) * 10000 + baudRate - 1) / baudRate : 0;
}

// Blanks and control characters off both ends.
std::string Trim(const std::string& text) {
  size_t first = 0, last = text.size();
  while (first < last && static_cast<uint8_t>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<uint8_t>(text[last - 1]) <= ' ') --last;
  return text.substr(first, last - first);
}

// Puts the port's time-outs back when the hunt for STX has narrowed them.
class TTimeoutsGuard {
 public:
  explicit TTimeoutsGuard(TAsyncSerialPort& port) : Port(port), Saved(port.GetTimeouts()) {}
  ~TTimeoutsGuard() {
    Port.SetTimeouts(Saved.ReadInterval, Saved.ReadTotalMultiplier, Saved.ReadTotalConstant,
                     Saved.WriteTotalMultiplier, Saved.WriteTotalConstant);
  }
  const platform::TSerialTimeouts& Get() const { return Saved; }

 private:
  TAsyncSerialPort& Port;
  platform::TSerialTimeouts Saved;
};

}  // namespace

TJTAGDevice::TJTAGDevice() {
  Port.SetAbortFlag(&Cancelled);
  SetPortNumber(1);
  SetBaudRate(9600);
  BlockSize = 128;
  PageSize = 512;
  MaxRepeatCount = 3;
}

TJTAGDevice::~TJTAGDevice() {
  Port.SetAbortFlag(nullptr);
  Port.Close();
}

TLogger& TJTAGDevice::GetLogger() { return Logger.Get(); }

// ---------------------------------------------------------------- one exchange

std::string TJTAGDevice::ReadAnswer(int64_t deadline) {
  std::string stx, header, rest;
  {
    TTimeoutsGuard guard(Port);
    const platform::TSerialTimeouts& t = guard.Get();
    for (;;) {
      int64_t left = deadline - NowMs();
      if (left <= 0) throw EAsyncSerialPortException("Нет связи с устройством");
      Port.SetTimeouts(t.ReadInterval, 0, static_cast<uint32_t>(left), t.WriteTotalMultiplier,
                       t.WriteTotalConstant);
      Port.Read(stx, 1);
      if (static_cast<uint8_t>(stx[0]) == kFrameSTX) break;
    }
  }
  Port.Read(header, 3);
  Port.Read(rest, static_cast<uint8_t>(header[2]) + 3);
  return stx + header + rest;
}

int32_t TJTAGDevice::Transact(const std::string& data, std::string& answer, int32_t attempt) {
  if (data.empty()) throw Exception("Пустые данные");
  GetLogger().Debug(kSeparator);
  if (!Port.IsOpen()) {
    Port.Open();
    // Another line, or the same one after a while: nothing is owed, nothing is known.
    Owed.fill(0);
    EchoedInARow = 0;
    Echoes = false;
  }

  TCommandRec command;
  command.Reserved = 0;
  command.FrameNumber = static_cast<uint8_t>(FrameCounter & 0xFF);
  command.Data = data;
  std::string frame = TJTAGFrame::Encode(command);
  LastCommand = BytesToHex(frame);
  // Half-duplex, nothing unsolicited: whatever waits now is a late answer to an earlier
  // attempt or noise, and must not pass for the answer to this command.
  Port.PurgeInput();
  const platform::TSerialTimeouts timeouts = Port.GetTimeouts();
  uint8_t& owed = Owed[command.FrameNumber];
  if (attempt == 1) owed = 0;  // a new command: what this number was owed before is past
  const int64_t writing = NowMs();
  Port.Write(frame);
  // The answer is bounded by the read's total time-out from the command's last byte on the
  // wire: a write may return once the system has the bytes (POSIX) or once they are out.
  const int64_t deadline = std::max(NowMs(), writing + WireMs(frame.size(), Port.GetBaudRate())) +
                           static_cast<int64_t>(timeouts.ReadTotalMultiplier) + timeouts.ReadTotalConstant;
  owed = static_cast<uint8_t>(std::min(owed + 1, 255));
  GetLogger().Debug("-> " + LastCommand);

  TAnswerRec rec;
  for (;;) {
    frame = ReadAnswer(deadline);
    LastAnswer = BytesToHex(frame);
    TJTAGFrame::Decode(frame, rec);
    GetLogger().Debug("<- " + LastAnswer);
    uint8_t& owedTo = Owed[rec.FrameNumber];
    const bool wasOwed = owedTo > 0;
    if (wasOwed) --owedTo;
    if (rec.FrameNumber == command.FrameNumber) {
      if (++EchoedInARow >= 2) Echoes = true;
      break;
    }
    // Another frame's number: the late answer to an attempt that timed out (its number was
    // still owed one), or anything else from a device known to echo. Not this command's.
    if (wasOwed || Echoes) {
      GetLogger().Error(Format("Ответ на кадр %u пропущен: ожидается ответ на кадр %u",
                               static_cast<unsigned>(rec.FrameNumber), static_cast<unsigned>(command.FrameNumber)));
      continue;
    }
    EchoedInARow = 0;  // a device that does not echo: its answer is the answer
    break;
  }
  if (rec.Command != static_cast<uint8_t>(data[0])) RaiseDriverError(kErrAnswerCode);

  answer = rec.Data;
  ++FrameCounter;
  return rec.ResultCode;
}

int32_t TJTAGDevice::SendCommand(const std::string& data, std::string& answer) {
  Cancelled.store(false, std::memory_order_release);
  for (int32_t attempt = 1; attempt <= MaxRepeatCount; ++attempt) {
    if (Cancelled.load(std::memory_order_acquire)) throw EAbort();
    try {
      return Transact(data, answer, attempt);
    } catch (const EAsyncSerialPortAccess& e) {
      // Still "nothing answered" to its callers, with the reason the user can act on.
      RaiseDriverError(kErrPortDenied, e.what());
    } catch (const EAsyncSerialPortDenied&) {
      RaiseDriverError(kErrPortDenied);
    } catch (const EAsyncSerialPortException& e) {
      ++ErrorCount;
      if (attempt == MaxRepeatCount) RaiseDriverError(kErrNoContact);
      RecordError(e);
    }
  }
  RaiseDriverError(kErrNoContact);  // MaxRepeatCount is at least 1; not reached
}

int32_t TJTAGDevice::SendCommand(const std::string& data) {
  std::string unused;
  return SendCommand(data, unused);
}

void TJTAGDevice::RecordError(const std::exception& error) {
  GetLogger().Error(error.what());
  const auto* driverError = dynamic_cast<const EDriverError*>(&error);
  LastErrorCode = driverError ? driverError->Code : kErrOther;
  LastErrorText = error.what();
}

void TJTAGDevice::CheckResult(int32_t code) {
  if (code != 0) RaiseDriverError(code, GetErrorText(code));
}

std::string TJTAGDevice::GetErrorText(int32_t code) {
  return Format("%d, %s", code, ResultCodeText(code));
}

void TJTAGDevice::CheckDataLength(const std::string& data, size_t minimum) {
  if (data.size() < minimum) throw Exception("Неверная длина данных");
}

void TJTAGDevice::CheckBaudRate(int32_t baudRate) const {
  if (GetBaudRateIndex(baudRate) < 0)
    throw Exception(Format("Скорость %d не поддерживается", baudRate));
}

// ---------------------------------------------------------------- commands

void TJTAGDevice::Title(const std::string& title) {
  GetLogger().Debug(kSeparator);
  GetLogger().Debug(title);
}

std::string TJTAGDevice::BlockCommand(uint8_t code, int32_t number) {
  CheckRange(kBlockNumber, number, 0, kMaxBlockNumber);
  return static_cast<char>(code) + IntToBytes(2, number);
}

void TJTAGDevice::ReadBlockCommand(uint8_t code, int32_t number, std::string& data) {
  std::string answer;
  CheckResult(SendCommand(BlockCommand(code, number), answer));
  CheckDataLength(answer, static_cast<size_t>(std::max(BlockSize, 0)));
  data = answer.substr(0, static_cast<size_t>(std::max(BlockSize, 0)));
}

void TJTAGDevice::WriteBlockCommand(uint8_t code, int32_t number, const std::string& data) {
  std::string command = BlockCommand(code, number);
  CheckResult(SendCommand(command + data.substr(0, static_cast<size_t>(std::max(BlockSize, 0)))));
}

void TJTAGDevice::WriteBlock(int32_t number, const std::string& data) {
  Title(Format("Запись блока %d", number));
  WriteBlockCommand(kCmdWriteBlock, number, data);
}

void TJTAGDevice::WriteEEPROM(int32_t number, const std::string& data) {
  Title("Запись EEPROM");
  WriteBlockCommand(kCmdWriteEEPROM, number, data);
}

void TJTAGDevice::ReadBlock(int32_t number, std::string& data) {
  Title(Format("Чтение блока %d", number));
  ReadBlockCommand(kCmdReadBlock, number, data);
}

void TJTAGDevice::ReadEEPROM(int32_t number, std::string& data) {
  GetLogger().Debug("Чтение EEPROM");
  ReadBlockCommand(kCmdReadEEPROM, number, data);
}

void TJTAGDevice::EraseBlock(int32_t number) {
  Title(Format("Стирание блока %d", number));
  CheckResult(SendCommand(BlockCommand(kCmdEraseBlock, number)));
}

void TJTAGDevice::WriteBaudRate(int32_t index) {
  Title("Запись скорости связи");
  CheckRange("скорости", index, 0, 255);
  std::string command(1, static_cast<char>(kCmdWriteBaudRate));
  command += static_cast<char>(index);
  CheckResult(SendCommand(command));
}

int32_t TJTAGDevice::ReadDeviceID() {
  Title("Чтение идентификатора устройства");
  std::string answer;
  CheckResult(SendCommand(std::string(1, static_cast<char>(kCmdReadDeviceID)), answer));
  CheckDataLength(answer, 4);
  return static_cast<int32_t>(static_cast<uint32_t>(BytesToInt(answer, 1, 4)));
}

void TJTAGDevice::ReadVersion(std::string& version) {
  Title("Чтение версии устройства");
  std::string answer;
  CheckResult(SendCommand(std::string(1, static_cast<char>(kCmdReadVersion)), answer));
  version = answer.substr(0, kVersionLineLength) + "\r\n";
  if (answer.size() > kVersionLineLength)
    version += answer.substr(kVersionLineLength, kVersionLineLength);
}

std::string TJTAGDevice::FormatDeviceInfo(int32_t id, const std::string& version) {
  // Zero bytes pad the device's 48-byte lines; kept, they would cut the text short.
  std::string text = Trim(version);
  text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
  // The device sends its version in the terminal's code page.
  return Format("Device ID: 0x%.8Xh; Версия: %s", static_cast<uint32_t>(id),
                Cp1251ToUtf8(text).c_str());
}

void TJTAGDevice::GetDeviceInfo(std::string& info) {
  int32_t id = ReadDeviceID();
  std::string version;
  ReadVersion(version);
  info = FormatDeviceInfo(id, version);
}

void TJTAGDevice::CheckConnection() {
  std::string unused;
  ReadBlock(1, unused);
}

// ---------------------------------------------------------------- settings

void TJTAGDevice::SetTimeout(int32_t value) {
  // A zero read total would wait for the first byte without a bound.
  value = AtLeastOneOrDefault(value, "JTimeout");
  Timeout = value;
  Port.SetTimeouts(kDeviceReadInterval, 0, static_cast<uint32_t>(value), 0, kDeviceWriteTimeout);
}

void TJTAGDevice::SetBaudRate(int32_t value) {
  if (value == Port.GetBaudRate()) return;
  CheckBaudRate(value);
  Port.SetBaudRate(value);
  Port.Close();
}

void TJTAGDevice::SetPortNumber(int32_t value) {
  Port.SetPortNumber(value);  // closes the port when the number changes
}

void TJTAGDevice::SetMaxRepeatCount(int32_t value) {
  if (value == MaxRepeatCount) return;
  if (value < 1 || value > 100) throw Exception("Неверное значение количества повторов");
  MaxRepeatCount = value;
}

void TJTAGDevice::ResetCounters() {
  FrameCounter = 0;
  ErrorCount = 0;
}

void TJTAGDevice::Disconnect() { Port.Close(); }

void TJTAGDevice::Cancel() {
  Cancelled.store(true, std::memory_order_release);
  Port.Cancel();
}

void TJTAGDevice::GetBaudRates(TDeviceBaudRates& rates) const {
  rates.assign(std::begin(kLineRates), std::end(kLineRates));
}

// The index is what WriteBaudRate sends for the rate.
int32_t TJTAGDevice::GetBaudRateIndex(int32_t baudRate) const {
  for (size_t i = 0; i < std::size(kLineRates); ++i)
    if (kLineRates[i] == baudRate) return static_cast<int32_t>(i);
  return -1;
}

// ---------------------------------------------------------------- block arithmetic

int32_t TJTAGDevice::GetBlockCount(int32_t length) const {
  // A page smaller than a block (or a zero size) would divide by zero or give no blocks.
  if (PageSize <= 0 || BlockSize <= 0 || PageSize < BlockSize)
    throw Exception(Format("Неверный размер страницы (%d) или блока (%d)", PageSize, BlockSize));
  int64_t pages = (static_cast<int64_t>(length) + PageSize - 1) / PageSize;
  return static_cast<int32_t>(pages * (PageSize / BlockSize));
}

void TJTAGDevice::GetBlockData(const std::string& data, int32_t index, std::string& block) const {
  const size_t size = static_cast<size_t>(std::max(BlockSize, 0));
  block.clear();
  if (index >= 0) {
    const size_t start = static_cast<size_t>(index) * size;
    if (start < data.size()) block = data.substr(start, size);
  }
  block.append(size - block.size(), '\xFF');
}
