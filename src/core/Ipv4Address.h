#pragma once
// An IPv4 address in the dotted form the wizard's address fields give: four decimal numbers
// 0..255 of one to three digits, a dot between each two, nothing before, between or after
// ("10.0.0", "10.0.0.256", " 10.0.0.1" and "+10.0.0.1" are none). Stateless; any thread.

#include <cstdint>
#include <string>

// The address with the first number in the top byte; false when text is none.
bool ParseIpv4Address(const std::string& text, uint32_t& value);
std::string Ipv4AddressText(uint32_t value);
