#pragma once
// The full device interface of the command protocol, used by the write tasks to set up the
// line and to erase, write and read flash blocks. Held by std::shared_ptr: the device lives
// while any holder keeps a reference.
// Threads: one thread at a time runs the operations; Cancel alone may come from another
// thread while a command runs.

#include <cstdint>
#include <memory>
#include <string>

#include "bootloader/DeviceBaudRates.h"

class ILoadDevice {
 public:
  virtual ~ILoadDevice() = default;

  virtual std::string GetLastCommand() const = 0;   // hex text, "02 00 00 01 7A 7B 7B 00 "
  virtual std::string GetLastAnswer() const = 0;    // hex text
  virtual std::string GetLastErrorText() const = 0;
  virtual int32_t GetLastErrorCode() const = 0;     // EDriverError code, or -199
  virtual int32_t GetErrorCount() const = 0;
  virtual int32_t GetTimeout() const = 0;
  virtual void SetTimeout(int32_t value) = 0;
  virtual int32_t GetPageSize() const = 0;
  virtual void SetPageSize(int32_t value) = 0;
  virtual int32_t GetBlockSize() const = 0;
  virtual void SetBlockSize(int32_t value) = 0;
  virtual int32_t GetBaudRate() const = 0;
  virtual void SetBaudRate(int32_t value) = 0;
  virtual int32_t GetPortNumber() const = 0;
  virtual void SetPortNumber(int32_t value) = 0;
  virtual int32_t GetMaxRepeatCount() const = 0;
  virtual void SetMaxRepeatCount(int32_t value) = 0;
  virtual void ResetCounters() = 0;
  virtual void Cancel() = 0;
  virtual void CheckConnection() = 0;
  virtual void Disconnect() = 0;
  virtual int32_t ReadDeviceID() = 0;
  virtual void ReadVersion(std::string& version) = 0;
  virtual void GetDeviceInfo(std::string& info) = 0;
  virtual void WriteBaudRate(int32_t index) = 0;
  virtual void EraseBlock(int32_t number) = 0;
  virtual void ReadBlock(int32_t number, std::string& data) = 0;
  virtual void ReadEEPROM(int32_t number, std::string& data) = 0;
  virtual int32_t GetBlockCount(int32_t length) const = 0;
  virtual void WriteBlock(int32_t number, const std::string& data) = 0;
  virtual void WriteEEPROM(int32_t number, const std::string& data) = 0;
  virtual void GetBlockData(const std::string& data, int32_t index, std::string& block) const = 0;
  virtual void GetBaudRates(TDeviceBaudRates& rates) const = 0;
  virtual int32_t GetBaudRateIndex(int32_t baudRate) const = 0;
};

using ILoadDevicePtr = std::shared_ptr<ILoadDevice>;
