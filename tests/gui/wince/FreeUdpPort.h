#pragma once
// A free UDP port on loopback, for the loader's BOOTME/TFTP port and the simulator's
// BOOTME target (from below the ephemeral range, so a parallel test cannot take it).

#include <cstdint>

#include "support/LoopbackPort.h"

inline uint16_t FreeUdpPort() { return testsupport::FreeLoopbackUdpPort(); }
