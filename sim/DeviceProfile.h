#pragma once
// What tells one command-protocol device from the other: the boot ROM in "JTAG MODE"
// and the power board's loader speak the same frames but have their own speed,
// identity and memories.

#include <cstddef>
#include <cstdint>
#include <string>

#include "FlashModel.h"

namespace sim {

struct DeviceProfile {
  const char* Kind = "";
  int DefaultBaud = 9600;
  // The boot ROM answers its identifier and version; the power board's loader answers
  // both with "command not supported", which is how a host tells the two apart.
  bool Identifies = false;
  uint32_t DeviceId = 0;
  std::string Version;  // 96 bytes: two lines of 48
  size_t FlashSize = 0;
  FlashModel::Programming Programming = FlashModel::Programming::ClearBitsOnly;
  int EraseBlocks = 0;  // erase numbers 0..EraseBlocks-1; 0: erase not supported
  size_t EraseUnit = 0; // bytes per erase number
  size_t EepromSize = 0;  // 0: no EEPROM
};

constexpr size_t kBlockSize = 128;

// Two 48-byte lines, each padded with blanks.
std::string VersionLines(const std::string& first, const std::string& second);

DeviceProfile BootRomProfile();     // BootRom.cpp
DeviceProfile PowerBoardProfile();  // PowerBoard.cpp

}  // namespace sim
