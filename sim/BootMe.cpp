#include "BootMe.h"

namespace sim {

namespace {

void Put16(std::string& s, uint16_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}

void PutText(std::string& s, const std::string& text, size_t size) {
  std::string field = text.substr(0, size - 1);
  field.resize(size, '\0');
  s += field;
}

}  // namespace

std::string BootMePacket(const BootMeInfo& info) {
  std::string p = "EDBG";
  p += '\xFF';                              // admin service
  p += '\x01';                              // from the device
  p += static_cast<char>(info.Sequence);
  p += '\x00';                              // BOOTME
  p += '\x02';                              // boot loader version 2.3
  p += '\x03';
  for (int i = 0; i < 6; i += 2) Put16(p, static_cast<uint16_t>(info.Mac[i] | info.Mac[i + 1] << 8));
  for (int i = 0; i < 4; ++i) p += static_cast<char>((info.Ip >> (8 * (3 - i))) & 0xFF);  // network order
  PutText(p, info.PlatformId, 17);
  PutText(p, info.DeviceName, 17);
  p += '\x02';                              // CPU id (ARM)
  p += '\x02';                              // protocol version
  Put16(p, 0x0001);                         // boot flags: TFTP download
  Put16(p, 0);                              // download port: the sender's
  Put16(p, 0);                              // service port
  return p;
}

const std::string& EndOfImagePacket() {
  static const std::string packet("EDBG\xFF\x00\x00\x02\x00\x01\x00", 11);
  return packet;
}

}  // namespace sim
