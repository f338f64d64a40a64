#pragma once
// The boot loader's settings as its menu shows them. "W" writes them to the terminal's
// flash (a file with --eboot-state, so a later run sees them); a boot reads them back,
// so changes not written are lost when the terminal is switched off.

#include <array>
#include <cstdint>
#include <string>

namespace sim {

struct EBootConfig {
  std::string Ip = "192.168.1.100";
  std::string Mask = "255.255.255.0";
  int BootDelay = 3;
  bool Dhcp = false;
  bool LaunchExisting = true;
  bool ProgramRamImage = true;
  bool KernelDebugger = false;
  bool SupportBinFS = false;
  bool Usb = true;
  std::array<uint8_t, 6> Mac{};
  std::array<uint8_t, 6> Udid{};
  bool ImageInFlash = true;  // an OS image is stored (a format removes it)

  // The fifth and sixth MAC bytes: the terminal's serial number.
  int MacSerial() const { return Mac[4] * 256 + Mac[5]; }

  std::string Serialize() const;
  // Unknown or malformed lines are skipped.
  void Parse(const std::string& text);
};

// "00:1F:02:03:04:05"
std::string MacText(const std::array<uint8_t, 6>& mac, char separator);

// Dotted quad with each part 0..255.
bool IsIpAddress(const std::string& text);
// A dotted quad whose bits are ones then zeros.
bool IsSubnetMask(const std::string& text);

}  // namespace sim
