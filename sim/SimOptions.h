#pragma once
// The simulator's command line. Parsing only: nothing here opens a port or a socket.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Faults.h"

namespace sim {

enum class PortKind { BootRom, PowerBoard, EBoot, Silent, Held };

struct PortSpec {
  int Number = 0;
  PortKind Kind = PortKind::Silent;
};

// One EBoot console's own network identity: a bench has several terminals side by side,
// each answering from its own address with its own MAC.
struct ConsoleSpec {
  int Port = 0;
  int Terminal = 0;             // 1, 2, ... in the order the consoles were given
  std::array<uint8_t, 6> Mac{};  // the factory MAC
  std::string BindAddress;      // where its sockets bind
  std::string ImageOut;         // the received image, or empty
  std::string Netns;            // the network namespace its sockets live in, or empty
  int JtagPort = 0, PowerPort = 0;  // its boot ROM and power board with --terminals, else 0
};

struct SimOptions {
  std::string ComDir;
  std::vector<PortSpec> Ports;
  std::map<int, int> Baud;               // --baud N=B
  std::map<int, DeviceFaults> Faults;    // --fault N=FAULT
  std::map<int, std::string> FlashOut;   // --flash-out N=FILE
  std::map<int, std::string> FlashIn;    // --flash-in N=FILE
  std::map<int, uint32_t> DeviceId;      // --device-id N=HEX
  std::map<int, std::string> EBootState; // --eboot-state N=FILE
  std::vector<ConsoleSpec> Consoles;     // one per EBoot console, in order
  std::string FrameLog;
  bool Pace = false;
  bool Verbose = false;

  // The EBoot console and the network download.
  std::string UdpHost = "127.0.0.1";
  int BootMePort = 980;
  int TftpPort = 980;
  std::string ForeignAddress = "127.0.0.66";
  enum class BootMode { OnOpen, AtMenu, OnSignal } Boot = BootMode::OnOpen;
  int Model = 0;                  // 0: the stamp's model is not checked
  int BootDelaySeconds = 3;
  int FormatMs = 1500;            // "9"
  int LowLevelFormatMs = 300;     // "F"
  int TftpMaxBlockSize = 1432;
  int TftpIdleMs = 10000;         // a transfer with no packet for this long is given up
  bool TftpNewTid = false;
  std::array<std::array<uint8_t, 8>, 4> StampKeys{};
};

// The four stamp keys the terminal's firmware shares with the PC program.
std::array<std::array<uint8_t, 8>, 4> DefaultStampKeys();

// Throws std::invalid_argument with a message for the user.
SimOptions ParseOptions(const std::vector<std::string>& args);

// The console on that port, or nullptr.
const ConsoleSpec* FindConsole(const SimOptions& options, int port);

// "XX-XX-XX-XX-XX-XX" (or with colons); nullopt when malformed.
std::optional<std::array<uint8_t, 6>> ParseMac(const std::string& text);

std::string UsageText();

}  // namespace sim
