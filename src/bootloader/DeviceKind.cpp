#include "bootloader/DeviceKind.h"

#include "bootloader/untError.h"
#include "core/Format.h"

namespace {

// Runs one question; false with the failure kept when the device answered it wrongly.
template <class TQuestion>
bool Answers(TQuestion question, std::string& failure) {
  try {
    question();
    return true;
  } catch (const EAbort&) {
    throw;
  } catch (const EOSError&) {
    throw;
  } catch (const EDriverError& e) {
    if (e.Code == kErrPortDenied) throw;
    failure = e.what();
  } catch (const Exception& e) {
    failure = e.what();  // "Неверная длина данных"
  }
  return false;
}

}  // namespace

TDeviceIdentity AskIdentifier(ILoadDevice& device) {
  TDeviceIdentity identity;
  identity.AnswersId = Answers([&] { identity.Id = device.ReadDeviceID(); }, identity.Failure);
  return identity;
}

TDeviceIdentity IdentifyDevice(ILoadDevice& device) {
  TDeviceIdentity identity = AskIdentifier(device);
  if (identity.AnswersId)
    identity.BootRom = Answers([&] { device.ReadVersion(identity.Version); }, identity.Failure);
  return identity;
}

void RequireBootRom(ILoadDevice& device) {
  const TDeviceIdentity identity = IdentifyDevice(device);
  if (!identity.BootRom)
    throw EWrongDevice(Format("Устройство на COM%d не отвечает как загрузчик терминала (%s)",
                              device.GetPortNumber(), identity.Failure.c_str()));
}

void RequirePowerBoard(ILoadDevice& device) {
  const TDeviceIdentity identity = AskIdentifier(device);
  if (identity.AnswersId)
    throw EWrongDevice(Format("На COM%d %s (Device ID: 0x%.8Xh)", device.GetPortNumber(), kBootRomNotPowerText,
                              static_cast<uint32_t>(identity.Id)));
}
