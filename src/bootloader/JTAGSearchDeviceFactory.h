#pragma once
// The boot-loader page's search: each task probes with a new boot ROM device.

#include "comm/SearchDeviceFactory.h"

class TJTAGSearchDeviceFactory : public TSearchDeviceFactory {
 public:
  ISearchDevicePtr CreateDevice() const override;
};
