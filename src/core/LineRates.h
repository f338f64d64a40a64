#pragma once
// The line speeds of the serial command protocol's devices (the boot ROM and the power
// board), in the order of the index that their rate command takes. The connection pages
// offer these and store the speed itself, so they are also all that JBaudrate and
// PwrBaudRate take.

#include <cstdint>

inline constexpr int32_t kLineRates[] = {2400, 4800, 9600, 19200, 38400, 57600, 115200};
