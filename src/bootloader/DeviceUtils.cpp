/*
 * Packs numbers into byte strings, unpacks them and dumps them as hex, without any shared state.
 * Only the range check reports bad input by throwing; the conversions return an empty or zero
 * result.
 */
#include "bootloader/DeviceUtils.h"

#include "core/Exceptions.h"
#include "core/Format.h"

void CheckRange(const char* name, int64_t value, int64_t minimum, int64_t maximum) {
  if (value < minimum || value > maximum)
    throw Exception(Format("Значение \"%s\" должно быть в диапазоне от %lld до %lld", name,
                           static_cast<long long>(minimum), static_cast<long long>(maximum)));
}

std::string IntToBytes(int count, int64_t value) {
  if (count < 1 || count > 8) return {};
  std::string bytes;
  // Unsigned, so the shift brings in zeros for a negative value too: -2 in two bytes gives FE FF.
  uint64_t v = static_cast<uint64_t>(value);
  for (int i = 0; i < count; ++i, v >>= 8) bytes += static_cast<char>(v & 0xFF);
  return bytes;
}

uint64_t BytesToInt(const std::string& bytes, int position, int count) {
  if (count < 1 || count > 8 || position < 1) return 0;
  uint64_t value = 0;
  // Runs from the highest byte down: 02 7A read as four bytes gives 0, 0, 0x7A, then 0x7A02.
  for (int i = count - 1; i >= 0; --i) {
    size_t at = static_cast<size_t>(position - 1 + i);
    value = (value << 8) | (at < bytes.size() ? static_cast<uint8_t>(bytes[at]) : 0);
  }
  return value;
}

std::string BytesToHex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(bytes.size() * 3);
  for (char c : bytes) {
    uint8_t b = static_cast<uint8_t>(c);
    hex += kDigits[b >> 4];
    hex += kDigits[b & 0x0F];
    hex += ' ';
  }
  return hex;
}
