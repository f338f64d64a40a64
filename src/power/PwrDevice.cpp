#include "power/PwrDevice.h"

#include "bootloader/DeviceKind.h"
#include "bootloader/untError.h"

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
  const TDeviceIdentity identity = AskIdentifier(*Inner);
  if (identity.AnswersId) throw EWrongDevice(kBootRomNotPowerText);
  // A spoiled answer is no sign of the board: it fails as the device's wrong answer.
  if (identity.Garbled()) RaiseDriverError(identity.FailureCode, identity.Failure);
  info = "связь есть";
}
