#pragma once
// Makes the device of one search task. Each task gets a fresh device, seen only through
// ISearchDevice; the boot-loader page searches with the boot ROM's device, the power-board
// page with the board's (TJTAGSearchDeviceFactory, TPwrSearchDeviceFactory, kept beside
// their devices so that this layer links against neither).
// Factories are stateless; CreateDevice may be called from any thread.

#include "bootloader/SearchDeviceIntf.h"

class TSearchDeviceFactory {
 public:
  virtual ~TSearchDeviceFactory() = default;
  // A new device with its own default settings.
  virtual ISearchDevicePtr CreateDevice() const = 0;
};
