// vorlink-cli ports: the COM ports as the wizard lists them.
#include <cstdio>

#include "cli/CliCommand.h"
#include "cli/CliOutput.h"
#include "cli/CliCommon.h"
#include "comm/AsyncSerialPort.h"

namespace {

// Prints the name of each port that GetComPortList puts into the list, one a line and in the
// list's order. The command line is checked before the ports are looked up.
int RunPorts(const std::vector<std::string>& argv) {
  TCliArgs args(argv);
  args.CheckNoneLeft();
  TComPortList ports;
  GetComPortList(ports);
  // An empty list prints nothing and still ends with kExitSuccess.
  for (const TComPortItem& port : ports) std::printf("%s\n", port.Name.c_str());
  return kExitSuccess;
}

}  // namespace

VORLINK_CLI_COMMAND(
    "ports", "list the COM ports",
    "Usage: vorlink-cli ports\n"
    "\n"
    "Lists the COM ports the wizard offers, one name a line, by number. With VORLINK_COM_DIR\n"
    "set they are that folder's entries COM<n>; without it the system's serial devices:\n"
    "/dev/ttyS* with a UART behind them, then /dev/ttyUSB*, then /dev/ttyACM*, numbered\n"
    "from COM1 in that order. Ports above COM32 are listed but cannot be opened.\n",
    RunPorts);
