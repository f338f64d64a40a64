#pragma once
// The one operation by which the work thread breaks off a device call blocked on the line.
// Cancel may be called from any thread while a command runs.

#include <memory>

class IWorkDevice {
 public:
  virtual ~IWorkDevice() = default;
  virtual void Cancel() = 0;
};

using IWorkDevicePtr = std::shared_ptr<IWorkDevice>;
