// vorlink-cli set-baud: the connection page's "Установить скорость": WriteBaudRate at the
// device's current rate, then the host follows to the new one.
#include "cli/CliCommand.h"
#include "cli/CliDevice.h"
#include "cli/CliOutput.h"
#include "manager/AppManager.h"
#include "core/Format.h"

namespace {

int RunSetBaud(const std::vector<std::string>& argv) {
  TCliArgs args(argv);
  TCliCommonOptions common = TakeCommonOptions(args);
  TakeJsonFlag(args);
  TCliDeviceOptions options = TakeDeviceOptions(args);
  std::string to;
  if (!args.TakeOption("--to", to)) throw ECliUsage("missing --to NEW");
  int32_t newRate = ParseCliInteger(to, "--to", 1, INT32_MAX);
  options.Kind = TakeDeviceKind(args);
  args.CheckNoneLeft();
  TAppParams& params = OpenAppManager(common).Params;
  ApplyPageDeviceDefaults(options, params);

  return RunDeviceAction(
      options,
      [&](TCliDevice& device) {
        int32_t index = device.Load->GetBaudRateIndex(newRate);
        if (index < 0) throw Exception(Format("Скорость %d не поддерживается", newRate));
        device.Load->WriteBaudRate(index);
        device.Load->SetBaudRate(newRate);
        // The terminal now listens at the new rate on this port: the wizard should find it
        // there too, as after the page's own rate change (its port and rate are the chosen ones).
        TAppParamsRec& app = params.AppParams;
        (device.Kind == TCliDeviceKind::Jtag ? app.JPortNumber : app.PwrPortNumber) = options.Port;
        (device.Kind == TCliDeviceKind::Jtag ? app.JBaudrate : app.PwrBaudRate) = newRate;
        return std::string("Скорость установлена");
      },
      PlainFailureText);
}

}  // namespace

VORLINK_CLI_COMMAND(
    "set-baud", "switch the boot ROM (jtag) or the power board (power) to another speed",
    std::string("Usage: vorlink-cli set-baud jtag|power --port N --baud CURRENT --to NEW "
                "[options]\n"
                "\n"
                "Sends the rate command at the device's current speed CURRENT; when the device\n"
                "has answered, the host follows to NEW, and the port and NEW become the saved\n"
                "ones (JPortNumber and JBaudrate, or PwrPortNumber and PwrBaudRate). Prints\n"
                "\"Скорость установлена\" or the failure as the last line. Speeds: 2400 4800 9600\n"
                "19200 38400 57600 115200.\n"
                "\n"
                "Options:\n"
                "  --to NEW         the new speed\n") +
        kCliDeviceOptionsUsage + kCliJsonUsage + kCliCommonOptionsUsage,
    RunSetBaud);
