// The power board's boot loader ("pcb v.x, ldr v.x" on the customer display).
#include "DeviceProfile.h"

namespace sim {

DeviceProfile PowerBoardProfile() {
  DeviceProfile p;
  p.Kind = "power board";
  p.DefaultBaud = 38400;
  // The loader erases each page itself before programming it, so writes need no erase
  // command, and it has none (nor an EEPROM the host could reach). It tells nobody its
  // identifier or version: its display shows "pcb v.x, ldr v.x" instead.
  p.FlashSize = 0x10000;
  p.Programming = FlashModel::Programming::Replace;
  p.EraseBlocks = 0;
  p.EepromSize = 0;
  return p;
}

}  // namespace sim
