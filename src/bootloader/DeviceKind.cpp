#include "bootloader/DeviceKind.h"

#include "bootloader/untError.h"
#include "core/Format.h"

namespace {

// Runs one question; false with the failure kept when the device answered it wrongly.
template <class TQuestion>
bool Answers(TQuestion question, std::string& failure, int32_t& failureCode) {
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
    failureCode = e.Code;
  } catch (const Exception& e) {
    failure = e.what();  // "Неверная длина данных"
  }
  return false;
}

// The device's result code for a command frame whose check values it found wrong.
constexpr int32_t kResultCrcError = 104;

[[noreturn]] void RaiseGarbled(ILoadDevice& device, const TDeviceIdentity& identity, const char* question) {
  throw EWrongDevice(Format("Ответ устройства на COM%d искажен (%s): не ясно, %s; запись не начата",
                            device.GetPortNumber(), identity.Failure.c_str(), question));
}

}  // namespace

bool TDeviceIdentity::Garbled() const {
  return FailureCode == kErrAnswerLength || FailureCode == kErrAnswerCode || FailureCode == kErrCRC1 ||
         FailureCode == kErrCRC2 || FailureCode == kResultCrcError;
}

TDeviceIdentity AskIdentifier(ILoadDevice& device) {
  TDeviceIdentity identity;
  identity.AnswersId =
      Answers([&] { identity.Id = device.ReadDeviceID(); }, identity.Failure, identity.FailureCode);
  return identity;
}

TDeviceIdentity IdentifyDevice(ILoadDevice& device) {
  TDeviceIdentity identity = AskIdentifier(device);
  if (identity.AnswersId)
    identity.BootRom =
        Answers([&] { device.ReadVersion(identity.Version); }, identity.Failure, identity.FailureCode);
  return identity;
}

void RequireBootRom(ILoadDevice& device) {
  const TDeviceIdentity identity = IdentifyDevice(device);
  if (identity.BootRom) return;
  // The boot ROM itself, most likely, on a noisy line: not to be told it is some other device.
  if (identity.Garbled()) RaiseGarbled(device, identity, "загрузчик ли это терминала");
  throw EWrongDevice(Format("Устройство на COM%d не отвечает как загрузчик терминала (%s)", device.GetPortNumber(),
                            identity.Failure.c_str()));
}

void RequirePowerBoard(ILoadDevice& device) {
  const TDeviceIdentity identity = AskIdentifier(device);
  if (identity.AnswersId)
    throw EWrongDevice(Format("На COM%d %s (Device ID: 0x%.8Xh)", device.GetPortNumber(), kBootRomNotPowerText,
                              static_cast<uint32_t>(identity.Id)));
  // Taken for the board's refusal, a boot ROM's spoiled answer would let the board's image
  // over the boot loader.
  if (identity.Garbled()) RaiseGarbled(device, identity, "плата ли это питания");
}
