#pragma once
// The power board's loader: the command protocol driver of the boot ROM with the board's
// own line defaults (38400 baud, 256-byte pages) and its own description. Every operation
// goes to the inner TJTAGDevice unchanged (its log lines carry "TJTAGDevice"), except
// GetDeviceInfo, which checks the connection and answers "связь есть", or raises
// EWrongDevice "загрузчик терминала, не плата питания" when the device answers the boot
// ROM's identifier.
// Threads: as TJTAGDevice; Cancel reaches the inner device at once.

#include <memory>

#include "bootloader/JTAGDevice.h"

class TPwrDevice : public ILoadDevice, public ISearchDevice, public IWorkDevice {
 public:
  TPwrDevice();
  ~TPwrDevice() override;
  TPwrDevice(const TPwrDevice&) = delete;
  TPwrDevice& operator=(const TPwrDevice&) = delete;

  std::string GetLastCommand() const override { return Inner->GetLastCommand(); }
  std::string GetLastAnswer() const override { return Inner->GetLastAnswer(); }
  std::string GetLastErrorText() const override { return Inner->GetLastErrorText(); }
  int32_t GetLastErrorCode() const override { return Inner->GetLastErrorCode(); }
  int32_t GetErrorCount() const override { return Inner->GetErrorCount(); }
  int32_t GetTimeout() const override { return Inner->GetTimeout(); }
  void SetTimeout(int32_t value) override { Inner->SetTimeout(value); }
  int32_t GetPageSize() const override { return Inner->GetPageSize(); }
  void SetPageSize(int32_t value) override { Inner->SetPageSize(value); }
  int32_t GetBlockSize() const override { return Inner->GetBlockSize(); }
  void SetBlockSize(int32_t value) override { Inner->SetBlockSize(value); }
  int32_t GetBaudRate() const override { return Inner->GetBaudRate(); }
  void SetBaudRate(int32_t value) override { Inner->SetBaudRate(value); }
  int32_t GetPortNumber() const override { return Inner->GetPortNumber(); }
  void SetPortNumber(int32_t value) override { Inner->SetPortNumber(value); }
  int32_t GetMaxRepeatCount() const override { return Inner->GetMaxRepeatCount(); }
  void SetMaxRepeatCount(int32_t value) override { Inner->SetMaxRepeatCount(value); }
  void ResetCounters() override { Inner->ResetCounters(); }
  void Cancel() override { Inner->Cancel(); }
  void CheckConnection() override { Inner->CheckConnection(); }
  void Disconnect() override { Inner->Disconnect(); }
  int32_t ReadDeviceID() override { return Inner->ReadDeviceID(); }
  void ReadVersion(std::string& version) override { Inner->ReadVersion(version); }
  void GetDeviceInfo(std::string& info) override;
  void WriteBaudRate(int32_t index) override { Inner->WriteBaudRate(index); }
  void EraseBlock(int32_t number) override { Inner->EraseBlock(number); }
  void ReadBlock(int32_t number, std::string& data) override { Inner->ReadBlock(number, data); }
  void ReadEEPROM(int32_t number, std::string& data) override { Inner->ReadEEPROM(number, data); }
  int32_t GetBlockCount(int32_t length) const override { return Inner->GetBlockCount(length); }
  void WriteBlock(int32_t number, const std::string& data) override {
    Inner->WriteBlock(number, data);
  }
  void WriteEEPROM(int32_t number, const std::string& data) override {
    Inner->WriteEEPROM(number, data);
  }
  void GetBlockData(const std::string& data, int32_t index, std::string& block) const override {
    Inner->GetBlockData(data, index, block);
  }
  void GetBaudRates(TDeviceBaudRates& rates) const override { Inner->GetBaudRates(rates); }
  int32_t GetBaudRateIndex(int32_t baudRate) const override {
    return Inner->GetBaudRateIndex(baudRate);
  }

 private:
  std::unique_ptr<TJTAGDevice> Inner;
};
