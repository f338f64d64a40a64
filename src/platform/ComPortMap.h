#pragma once
// Which device stands behind COM n. Ports keep their COM numbers:
// - with VORLINK_COM_DIR set, the ports are exactly that folder's entries named COM<n>
//   (links to ttys or pty slaves), and COM n opens DIR/COM<n>;
// - without it, the system's serial devices are numbered from 1 in a stable order:
//   /dev/ttyS* that have a UART behind them, then /dev/ttyUSB*, then /dev/ttyACM*,
//   each group by its own number (ttyS2 before ttyS10).
// Stateless; any thread. Listing never opens a port.

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct TComPortEntry {
  int32_t Number = 0;
  std::string Path;
};

constexpr const char* kComDirVariable = "VORLINK_COM_DIR";

// Present ports, ordered by number.
std::vector<TComPortEntry> ListComPorts();

// The device path of COM number, or empty when the map has no such port.
std::string ComPortPath(int32_t number);

// The two sources, for tests: the COM<n> entries of a folder that lead to character
// devices, and the system numbering read from a sysfs tty class folder and a /dev folder.
// POSIX only: on Windows the ports are the registry's SERIALCOMM values, and COM n opens
// \\.\COMn.
std::vector<TComPortEntry> ListComDir(const std::string& dir);
std::vector<TComPortEntry> ListSystemComPorts(const std::string& sysClassTty,
                                              const std::string& devDir);

}  // namespace platform
