#pragma once
// The EDBG packets of the network download: the BOOTME announcement the terminal
// broadcasts after "X", and the end-of-image packet the PC sends after the last block.

#include <array>
#include <cstdint>
#include <string>

namespace sim {

struct BootMeInfo {
  std::array<uint8_t, 6> Mac{};
  uint32_t Ip = 0;          // host byte order
  std::string PlatformId;   // up to 16 characters
  std::string DeviceName;   // up to 16 characters
  uint8_t Sequence = 0;
};

// EDBG header (id "EDBG", admin service 0xFF, flag "from device" 0x01, sequence number,
// command 0x00 BOOTME), then the BOOTME data: version 2.3, MAC as three 16-bit words,
// IPv4 address, platform id and device name (17 bytes each, zero-filled), CPU id,
// protocol version, boot flags, download and service ports.
std::string BootMePacket(const BootMeInfo& info);

// The 11 bytes that end the image: "EDBG" FF 00 00 02 00 01 00.
const std::string& EndOfImagePacket();

}  // namespace sim
