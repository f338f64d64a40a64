#pragma once
// What the device search needs: probe one port at one baud rate after another and describe
// what answered. The operations are those of ILoadDevice with the same names.
// Threads: one search thread drives the device; Cancel may come from another thread.

#include <cstdint>
#include <memory>
#include <string>

#include "bootloader/DeviceBaudRates.h"

class ISearchDevice {
 public:
  virtual ~ISearchDevice() = default;

  virtual void SetPortNumber(int32_t value) = 0;
  virtual int32_t GetPortNumber() const = 0;
  virtual void SetBaudRate(int32_t value) = 0;
  virtual int32_t GetBaudRate() const = 0;
  virtual void SetTimeout(int32_t value) = 0;
  virtual int32_t GetTimeout() const = 0;
  virtual void SetMaxRepeatCount(int32_t value) = 0;
  virtual int32_t GetMaxRepeatCount() const = 0;
  virtual void CheckConnection() = 0;
  virtual void Disconnect() = 0;
  virtual void Cancel() = 0;
  virtual void GetDeviceInfo(std::string& info) = 0;
  virtual void GetBaudRates(TDeviceBaudRates& rates) const = 0;
};

using ISearchDevicePtr = std::shared_ptr<ISearchDevice>;
