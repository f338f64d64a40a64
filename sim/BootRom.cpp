// The terminal's boot ROM in "JTAG MODE".
#include "DeviceProfile.h"

namespace sim {

std::string VersionLines(const std::string& first, const std::string& second) {
  std::string a = first.substr(0, 48), b = second.substr(0, 48);
  a.resize(48, ' ');
  b.resize(48, ' ');
  return a + b;
}

DeviceProfile BootRomProfile() {
  DeviceProfile p;
  p.Kind = "boot ROM";
  p.DefaultBaud = 9600;
  p.Identifies = true;
  p.DeviceId = 0x4B560007;
  p.Version = VersionLines("JTAG MODE boot ROM 2.14", "POS board rev.C, flash 704K, EEPROM 2K");
  // Eleven 64 KiB sectors: NBoot (from 0) and EBoot (from 0x8000) both fit and are
  // cleared by the eleven erase commands the loader sends.
  p.EraseBlocks = 11;
  p.EraseUnit = 0x10000;
  p.FlashSize = p.EraseUnit * static_cast<size_t>(p.EraseBlocks);
  p.Programming = FlashModel::Programming::ClearBitsOnly;
  p.EepromSize = 2048;
  return p;
}

}  // namespace sim
