#pragma once
// The driver for a device that speaks the command protocol on a serial port: the terminal's
// boot ROM in "JTAG MODE" and, wrapped by TPwrDevice, the power board's loader.
// One command frame out, one answer frame back; only communication failures (a read or
// write that did not complete in time) are retried, up to MaxRepeatCount attempts.
// An answer that comes after its time-out is told from the next command's by its frame
// number: once the device has echoed the frame numbers of two commands in a row, and for
// any frame number still owed an answer, an answer with another number than the command's
// is dropped (and logged) and the wait goes on within the time-out. A device that does not
// echo is taken at its word, as the protocol allows.
//
// Threads: one thread at a time runs commands and setters. Cancel may be called from
// another thread while a command runs: the command ends with EAbort "Операция отменена"
// at once, also when the Cancel lands between two port calls of that command. A Cancel
// between two commands has no effect on the next one.

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "bootloader/LoadDeviceIntf.h"
#include "bootloader/SearchDeviceIntf.h"
#include "bootloader/WorkDeviceIntf.h"
#include "comm/AsyncSerialPort.h"
#include "core/untLogger.h"

// Command codes (first data byte of a frame).
constexpr uint8_t kCmdWriteBlock = 0x31;
constexpr uint8_t kCmdReadBlock = 0x33;
constexpr uint8_t kCmdReadEEPROM = 0x34;
constexpr uint8_t kCmdEraseBlock = 0x35;
// The EEPROM write gets a code of its own, the free one after the erase: sent as 0x35 with
// a block number, a device that goes by the code alone would erase that flash block.
constexpr uint8_t kCmdWriteEEPROM = 0x36;
constexpr uint8_t kCmdWriteBaudRate = 0x37;
constexpr uint8_t kCmdReadDeviceID = 0x7A;
constexpr uint8_t kCmdReadVersion = 0xAF;

// Read interval and write total time-out that go with every answer time-out.
constexpr uint32_t kDeviceReadInterval = 1000;
constexpr uint32_t kDeviceWriteTimeout = 1000;
constexpr size_t kVersionLineLength = 48;

class TJTAGDevice : public ILoadDevice, public ISearchDevice, public IWorkDevice {
 public:
  TJTAGDevice();
  ~TJTAGDevice() override;
  TJTAGDevice(const TJTAGDevice&) = delete;
  TJTAGDevice& operator=(const TJTAGDevice&) = delete;

  std::string GetLastCommand() const override { return LastCommand; }
  std::string GetLastAnswer() const override { return LastAnswer; }
  std::string GetLastErrorText() const override { return LastErrorText; }
  int32_t GetLastErrorCode() const override { return LastErrorCode; }
  int32_t GetErrorCount() const override { return ErrorCount; }
  int32_t GetTimeout() const override { return Timeout; }
  // Below 1 ms: JTimeout's default, as a zero read total would never end.
  void SetTimeout(int32_t value) override;
  int32_t GetPageSize() const override { return PageSize; }
  void SetPageSize(int32_t value) override { PageSize = value; }
  int32_t GetBlockSize() const override { return BlockSize; }
  void SetBlockSize(int32_t value) override { BlockSize = value; }
  int32_t GetBaudRate() const override { return Port.GetBaudRate(); }
  void SetBaudRate(int32_t value) override;
  int32_t GetPortNumber() const override { return Port.GetPortNumber(); }
  void SetPortNumber(int32_t value) override;
  int32_t GetMaxRepeatCount() const override { return MaxRepeatCount; }
  void SetMaxRepeatCount(int32_t value) override;
  void ResetCounters() override;
  void Cancel() override;
  void CheckConnection() override;
  void Disconnect() override;
  int32_t ReadDeviceID() override;
  void ReadVersion(std::string& version) override;
  void GetDeviceInfo(std::string& info) override;
  void WriteBaudRate(int32_t index) override;
  void EraseBlock(int32_t number) override;
  void ReadBlock(int32_t number, std::string& data) override;
  void ReadEEPROM(int32_t number, std::string& data) override;
  int32_t GetBlockCount(int32_t length) const override;
  void WriteBlock(int32_t number, const std::string& data) override;
  void WriteEEPROM(int32_t number, const std::string& data) override;
  void GetBlockData(const std::string& data, int32_t index, std::string& block) const override;
  void GetBaudRates(TDeviceBaudRates& rates) const override;
  int32_t GetBaudRateIndex(int32_t baudRate) const override;

  virtual TLogger& GetLogger();

  // "Device ID: 0x%.8Xh; Версия: %s" with the version trimmed of blanks and control
  // characters at both ends (the description of an answering boot ROM).
  static std::string FormatDeviceInfo(int32_t id, const std::string& version);

 protected:
  // One exchange, no retry: frame, write, read the answer, check it; the result code.
  // attempt counts from 1: the first attempt of a command owes no earlier answer.
  int32_t Transact(const std::string& data, std::string& answer, int32_t attempt = 1);
  // One answer frame from the port; the hunt for STX gives up at the deadline (steady
  // clock, ms), so a line that streams noise cannot hold a command.
  std::string ReadAnswer(int64_t deadline);
  int32_t SendCommand(const std::string& data, std::string& answer);
  int32_t SendCommand(const std::string& data);
  void RecordError(const std::exception& error);
  void CheckResult(int32_t code);
  static std::string GetErrorText(int32_t code);
  static void CheckDataLength(const std::string& data, size_t minimum);
  void CheckBaudRate(int32_t baudRate) const;

 private:
  void Title(const std::string& title);
  std::string BlockCommand(uint8_t code, int32_t number);
  void ReadBlockCommand(uint8_t code, int32_t number, std::string& data);
  void WriteBlockCommand(uint8_t code, int32_t number, const std::string& data);

  std::string LastCommand;
  std::string LastAnswer;
  int32_t Timeout = 0;
  TAsyncSerialPort Port;
  int32_t BlockSize = 0;
  int32_t PageSize = 0;
  int32_t MaxRepeatCount = 1;
  std::string LastErrorText;
  int32_t LastErrorCode = 0;
  int32_t ErrorCount = 0;
  int32_t FrameCounter = 0;
  // Since the port opened: answers each frame number is still owed (attempts sent less
  // answers read), and whether the device echoes frame numbers.
  std::array<uint8_t, 256> Owed{};
  int32_t EchoedInARow = 0;
  bool Echoes = false;
  std::atomic<bool> Cancelled{false};
  TLoggerHolder Logger{"TJTAGDevice"};
};
