// vorlink-cli check: the connection page's "Проверка связи" for the boot ROM or the power
// board: CheckConnection, then the device's description.
#include "bootloader/JTAGDevice.h"
#include "cli/CliCommand.h"
#include "cli/CliDevice.h"
#include "cli/CliOutput.h"
#include "manager/AppManager.h"

namespace {

// Collects the options and the device kind, then leaves the port's handling to RunDeviceAction,
// which gets the check as a function returning the text to show.
int RunCheck(const std::vector<std::string>& argv) {
  TCliArgs args(argv);
  TCliCommonOptions common = TakeCommonOptions(args);
  TakeJsonFlag(args);
  TCliDeviceOptions options = TakeDeviceOptions(args);
  // The kind is a word of its own (jtag or power), not an option. It must be known before the
  // defaults are applied and before the lambda chooses its branch.
  options.Kind = TakeDeviceKind(args);
  args.CheckNoneLeft();
  ApplyPageDeviceDefaults(options, OpenAppManager(common).Params);

  return RunDeviceAction(
      options,
      [](TCliDevice& device) {
        // Goes first, so a dead link ends the lambda with an exception before the description is
        // asked for.
        device.Load->CheckConnection();
        std::string text;
        // The boot ROM's description is put together from two reads, identifier and version; the
        // power board's arrives as one ready text.
        if (device.Kind == TCliDeviceKind::Jtag) {
          int32_t id = device.Load->ReadDeviceID();
          std::string version;
          device.Load->ReadVersion(version);
          text = TJTAGDevice::FormatDeviceInfo(id, version);
        } else {
          device.Load->GetDeviceInfo(text);
        }
        return text;
      },
      ConnectionFailureText);
}

}  // namespace

VORLINK_CLI_COMMAND(
    "check", "check the link to the boot ROM (jtag) or the power board (power)",
    std::string("Usage: vorlink-cli check jtag|power [options]\n"
                "\n"
                "Reads flash block 1 as the connection page's check does, then prints the\n"
                "description as the last line: \"Device ID: 0x...h; Версия: ...\" for the boot\n"
                "ROM, \"связь есть\" for the power board. A failure prints its text instead\n"
                "(\"Нет связи\", \"Порт недоступен\", or \"Связь есть. Ошибка: ...\" when the\n"
                "device answered with an error) and exits 1; Ctrl-C cancels and exits 130.\n"
                "\n"
                "Options:\n") +
        kCliDeviceOptionsUsage + kCliJsonUsage + kCliCommonOptionsUsage,
    RunCheck);
