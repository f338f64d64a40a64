#include "power/PwrDevice.h"

#include "bootloader/DeviceKind.h"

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
  // The boot ROM answers block 1 too, and at a lower speed first: it is told apart by its
  // identifier, which the board's loader does not answer.
  if (AskIdentifier(*Inner).AnswersId) throw EWrongDevice(kBootRomNotPowerText);
  info = "связь есть";
}
