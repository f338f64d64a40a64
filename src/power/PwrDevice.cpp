#include "power/PwrDevice.h"

TPwrDevice::TPwrDevice() : Inner(std::make_unique<TJTAGDevice>()) {
  Inner->SetPortNumber(1);
  Inner->SetBaudRate(38400);
  Inner->SetBlockSize(128);
  Inner->SetPageSize(256);
  Inner->SetMaxRepeatCount(3);
}

TPwrDevice::~TPwrDevice() = default;

void TPwrDevice::GetDeviceInfo(std::string& info) {
  Inner->CheckConnection();
  info = "связь есть";
}
