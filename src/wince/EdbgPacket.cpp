#include "wince/EdbgPacket.h"

#include <cstring>

namespace {

constexpr uint8_t kAdminService = 0xFF;
constexpr uint8_t kBootMeCommand = 0x00;
// Id 4, service, flags, sequence, command; then version 2, MAC 6, address 4.
constexpr size_t kHeaderSize = 8;
constexpr size_t kVersionAt = kHeaderSize, kMacAt = kVersionAt + 2, kAddressAt = kMacAt + 6;
constexpr size_t kMinBootMeSize = kAddressAt + 4;

uint8_t Byte(const std::string& s, size_t at) { return static_cast<uint8_t>(s[at]); }

}  // namespace

bool ParseBootMe(const std::string& datagram, TBootMe& bootMe) {
  if (datagram.size() < kMinBootMeSize || datagram.compare(0, 4, "EDBG") != 0) return false;
  if (Byte(datagram, 4) != kAdminService || Byte(datagram, 7) != kBootMeCommand) return false;
  bootMe.Sequence = Byte(datagram, 6);
  bootMe.VersionMajor = Byte(datagram, kVersionAt);
  bootMe.VersionMinor = Byte(datagram, kVersionAt + 1);
  for (size_t i = 0; i < 6; ++i) bootMe.MAC[i] = Byte(datagram, kMacAt + i);
  // Kept in network byte order: the bytes as they came.
  std::memcpy(&bootMe.Address, datagram.data() + kAddressAt, 4);
  return true;
}
