#pragma once
// The serial port as its users see it. Held by std::shared_ptr: the boot-menu dialogue
// keeps the port alive while it uses it.
// Threads: Read and Write are serialised by the port; Cancel may be called from any
// thread and wakes a waiting transfer at once with EAbort. OnRxChar runs on the port's
// event thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class ISerialPort {
 public:
  using TRxCharEvent = std::function<void(ISerialPort* sender, int32_t count)>;

  virtual ~ISerialPort() = default;
  virtual void Write(const std::string& data) = 0;
  // Reads exactly count bytes into data or raises (time-out, cancel, line lost).
  virtual void Read(std::string& data, int32_t count) = 0;
  virtual TRxCharEvent GetOnRxChar() const = 0;
  virtual void SetOnRxChar(TRxCharEvent callback) = 0;
  virtual void Cancel() = 0;
};

using ISerialPortPtr = std::shared_ptr<ISerialPort>;
