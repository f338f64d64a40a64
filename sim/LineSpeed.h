#pragma once
// The line speed as the application set it (termios of the pty, readable on the master
// side) and what a UART does when the two ends disagree: garbage.

#include <chrono>
#include <cstdint>
#include <string>

namespace sim {

// The seven rates of the command protocol, by their index (command 0x37).
inline constexpr int kRates[] = {2400, 4800, 9600, 19200, 38400, 57600, 115200};

// The application's speed in baud, 0 when it cannot be read or is not a known rate.
int ReadLineSpeed(int masterFd);

// Time one byte takes on the wire: start bit, 8 data bits, stop bit.
std::chrono::nanoseconds ByteTime(int baud);

// What the receiver at receiverBaud makes of count bytes sent at senderBaud: about
// count * receiverBaud / senderBaud bytes of framing garbage. The garbage never holds 0x02
// (a frame start) or a line feed, so it can neither start a frame nor end a console line.
std::string Garbage(size_t count, int senderBaud, int receiverBaud, uint32_t& seed);

}  // namespace sim
