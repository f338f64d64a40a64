#pragma once
// A device of the serial command protocol, seen from the device's side: it finds command
// frames in the byte stream by position (STX, frame number, second header byte, LEN, LEN
// data bytes, CRC1, CRC2 low, CRC2 high), checks both check values, carries out the
// command on its memories and answers with the frame number echoed.

#include <string>

#include "DeviceProfile.h"
#include "Faults.h"
#include "FlashModel.h"
#include "FrameLog.h"
#include "SimDevice.h"

namespace sim {

// The two check values over a frame body (everything between STX and the check bytes).
uint8_t CheckXor(const std::string& body);
uint16_t CheckSum(const std::string& body);

// STX, body, CRC1, CRC2 low, CRC2 high.
std::string FrameWithChecks(const std::string& body);

class CommandDevice : public SimDevice {
 public:
  struct Setup {
    DeviceProfile Profile;
    int Baud = 0;  // 0: the profile's default
    CommandFaults Faults;
    FrameLog* Log = nullptr;
    std::string FlashOut;
    std::string FlashIn;
  };
  explicit CommandDevice(Setup setup);

  const char* Kind() const override { return profile.Kind; }
  int Baud() const override { return baud; }
  void OnHostOpen() override { Resync(); }
  void OnHostClose() override { Resync(); }
  void OnReceive(const std::string& bytes) override;
  Clock::time_point NextTimer() const override;
  void OnTimer() override;
  void OnSave() override { SaveFlash(); }
  void OnExit() override { SaveFlash(); }

  // Result codes the device answers with.
  enum Result : uint8_t {
    kOk = 0,
    kBadParameters = 1,
    kBeyondDevice = 2,
    kNotSupported = 3,
    kUnknownCommand = 8,
    kCrcError = 104,
  };

 private:
  void Resync();
  void TakeFrames();
  void HandleFrame(const std::string& frame);
  uint8_t Execute(uint8_t code, const std::string& params, std::string& data, int& newBaud);
  void SendAnswer(uint8_t frameNumber, uint8_t reserved, uint8_t code, uint8_t result, const std::string& data);
  void SaveFlash();

  DeviceProfile profile;
  int ownBaud;           // the speed it starts at, and comes back at after a reboot
  int baud;
  CommandFaults faults;
  FrameLog* log;
  std::string flashOut;
  FlashModel flash;
  FlashModel eeprom;
  std::string pending;   // bytes of a frame not complete yet
  std::string sent;      // with in- faults: the application's bytes, before they are spoiled
  int sentFrames = 0;    // frames taken from them (for the in- faults)
  Clock::time_point offUntil{};  // unplugged or rebooting until then
  Clock::time_point lastByte{};
  int frames = 0;        // frames received (for the log)
  int commands = 0;      // commands answered or to be answered (for the faults)
  uint32_t noiseSeed = 777;
};

}  // namespace sim
