/*
 * Reads the speed set on a serial line, converts it to time per byte and makes up the bytes a
 * receiver at the wrong speed would see.
 */
#include "LineSpeed.h"

#include <termios.h>

namespace sim {

int ReadLineSpeed(int masterFd) {
  termios t{};
  if (tcgetattr(masterFd, &t) != 0) return 0;
  switch (cfgetospeed(&t)) {
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
    default: return 0;
  }
}

std::chrono::nanoseconds ByteTime(int baud) {
  if (baud <= 0) return std::chrono::nanoseconds(0);
  // Ten bits in nanoseconds: at 9600 baud a byte takes 1041666 ns.
  return std::chrono::nanoseconds(10'000'000'000LL / baud);
}

std::string Garbage(size_t count, int senderBaud, int receiverBaud, uint32_t& seed) {
  // What a mis-clocked UART typically reads: framing errors come out as 0x00, 0xFF and
  // values with many high bits set.
  static const unsigned char kSamples[] = {0x00, 0xFF, 0x80, 0xF0, 0xFE, 0xE0, 0xF8, 0xC0, 0x7F, 0xFC, 0x9F, 0xE6};
  size_t n = count;
  // Rounded up: 3 bytes sent at 115200 to a receiver at 9600 give 1 byte. With an unknown speed on
  // either side the count stays as it is.
  if (senderBaud > 0 && receiverBaud > 0) n = (count * static_cast<size_t>(receiverBaud) + senderBaud - 1) / senderBaud;
  if (count > 0 && n == 0) n = 1;
  std::string bytes(n, '\0');
  for (char& b : bytes) {
    // The caller's seed moves on, so its next call continues the sequence.
    seed = seed * 1103515245u + 12345u;
    b = static_cast<char>(kSamples[(seed >> 16) % sizeof kSamples]);
  }
  return bytes;
}

}  // namespace sim
