#pragma once
// The power-board page's search: each task probes with a new power-board device.

#include "comm/SearchDeviceFactory.h"

class TPwrSearchDeviceFactory : public TSearchDeviceFactory {
 public:
  ISearchDevicePtr CreateDevice() const override;
};
