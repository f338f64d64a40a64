#pragma once
// Telling the two devices of the command protocol apart by what they answer: the boot ROM
// in "JTAG MODE" answers ReadDeviceID and ReadVersion; the power board's loader answers
// neither (with an error code, or not at all). Both write paths ask before their first
// erase or write command, so that neither image is ever written into the other device.
// Threads: whichever thread drives the device (one at a time, as for every command).

#include <cstdint>
#include <string>

#include "bootloader/LoadDeviceIntf.h"
#include "core/Exceptions.h"

// The device on the line is not the one the write is for.
class EWrongDevice : public Exception {
 public:
  using Exception::Exception;
};

// What the power-board branch shows for a port where the boot ROM answers.
constexpr const char* kBootRomNotPowerText = "загрузчик терминала, не плата питания";

struct TDeviceIdentity {
  bool AnswersId = false;  // ReadDeviceID answered with result 0 and an identifier
  bool BootRom = false;    // ReadVersion answered too: the boot ROM
  int32_t Id = 0;
  std::string Version;
  std::string Failure;     // the message of the first of the two that failed
  int32_t FailureCode = 0; // its EDriverError code (0: another error)
  // The identifier's exchange was spoiled on the line (a bad frame either way: the device's
  // own CRC error, an answer to another command code): it says nothing of which device
  // answered.
  bool Garbled() const;
};

// Asks ReadDeviceID, then ReadVersion (only when the identifier came). A device's error, a
// wrong answer or silence is an answer here (Failure); what says nothing of the device
// passes on: no port (-2), a stop (EAbort), a line that went away.
TDeviceIdentity IdentifyDevice(ILoadDevice& device);
// ReadDeviceID alone, for the power-board branch: any device that answers it is not the
// board. Raises as IdentifyDevice does.
TDeviceIdentity AskIdentifier(ILoadDevice& device);

// Raise EWrongDevice, naming the port, unless the device answers as the boot ROM / unless
// it answers as no boot ROM (silence or an error code; a spoiled answer is neither).
void RequireBootRom(ILoadDevice& device);
void RequirePowerBoard(ILoadDevice& device);
