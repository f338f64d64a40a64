/*
 * Converts between dotted IPv4 text and a 32-bit number in a single pass, leaving the caller's
 * value untouched unless the whole text is valid.
 */
#include "core/Ipv4Address.h"

#include "core/Format.h"

bool ParseIpv4Address(const std::string& text, uint32_t& value) {
  uint32_t address = 0;
  size_t at = 0;
  for (int field = 0; field < 4; ++field) {
    if (field > 0 && (at >= text.size() || text[at++] != '.')) return false;
    uint32_t number = 0;
    size_t digits = 0;
    // Stops after a fourth digit: enough to reject the field, while number stays at 9999 or less
    // and cannot overflow.
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9' && digits <= 3; ++at, ++digits)
      number = number * 10 + static_cast<uint32_t>(text[at] - '0');
    if (digits == 0 || digits > 3 || number > 255) return false;
    address = address << 8 | number;
  }
  if (at != text.size()) return false;
  value = address;
  return true;
}

std::string Ipv4AddressText(uint32_t value) {
  return Format("%u.%u.%u.%u", static_cast<unsigned>(value >> 24), static_cast<unsigned>(value >> 16 & 0xFF),
                static_cast<unsigned>(value >> 8 & 0xFF), static_cast<unsigned>(value & 0xFF));
}
