#pragma once
// The terminal's BOOTME announcement of the EDBG protocol, read field by field: the header
// (the id "EDBG", the service, flags, a sequence number, the command), then the BOOTME data
// (the boot loader's version, its MAC address, its IPv4 address, then names and ports that
// nothing here needs). Multi-byte fields are as they go on the wire: the MAC address in the
// order the boot menu shows it, the IPv4 address in network byte order.
// Stateless; any thread.

#include <array>
#include <cstdint>
#include <string>

struct TBootMe {
  uint8_t Sequence = 0;
  uint8_t VersionMajor = 0, VersionMinor = 0;
  std::array<uint8_t, 6> MAC{};
  uint32_t Address = 0;  // network byte order; 0 while the terminal has none yet (DHCP)
};

// True, with the fields in bootMe, for a BOOTME: the id, the admin service (FF), the BOOTME
// command (00) and its data at least up to the address. Anything else is no BOOTME, also a
// datagram that holds "EDBG" elsewhere.
bool ParseBootMe(const std::string& datagram, TBootMe& bootMe);
