// vorlink-cli power: the wizard's power-board write without its pages. Makes sure the
// device is not the boot ROM, writes QvPwr.bin from flash block 0 of the board, without an
// erase, and reads it back (VerifyAll). Ctrl-C acts as the load page's Stop.
#include "cli/CliCommand.h"
#include "cli/CliDevice.h"
#include "cli/CliJob.h"
#include "cli/CliOutput.h"
#include "cli/CliPorts.h"
#include "manager/AppManager.h"
#include "core/PosDevice.h"
#include "power/untPwrLoader.h"

namespace {

// Turns the command line and the settings into one parameter record for the power-board write and
// runs it on one port or on several. The options are taken first, then the manager is opened to
// fill in the defaults and, without --file, to find the model's image. Up to one port runs a
// single loader through RunCliLoader; more ports get a job each, and RunCliPortJobs runs them
// together.
int RunPower(const std::vector<std::string>& argv) {
  TCliArgs args(argv);
  TCliCommonOptions common = TakeCommonOptions(args);
  TakeJsonFlag(args);
  const std::vector<int32_t> ports = TakeLoaderPorts(args);
  TCliDeviceOptions options = TakeDeviceOptions(args);
  // With no port or several, options.Port keeps what TakeDeviceOptions gave it; for several ports
  // the loop below sets the number job by job.
  if (ports.size() == 1) options.Port = ports[0];
  // The default 0 lies outside the accepted range 1..INT32_MAX, so a WriteBaudRate of 0 means that
  // the option was not given.
  const int32_t writeBaud = args.TakeIntOption("--write-baud", 0, 1, INT32_MAX);
  // The kind is fixed here and not taken from the arguments; it has to be set before
  // ApplyDeviceDefaults gets the options.
  options.Kind = TCliDeviceKind::Power;
  std::string file;
  const bool hasFile = args.TakeOption("--file", file);
  TCliModelFolder model = TakeModelFolder(args);
  const bool noVerify = args.TakeFlag("--no-verify");
  args.CheckNoneLeft();
  // Refused before the manager is opened, so a contradictory command line ends before any settings
  // or model are looked at.
  if (hasFile && model.Given()) throw ECliUsage("--file and --model/--folder exclude each other");

  TAppManager& manager = OpenAppManager(common);
  ApplyDeviceDefaults(options, manager.Params);
  // Stays 0 with --file, since no model is looked up then.
  int32_t deviceID = 0;
  if (!hasFile) {
    const TPosDevice& device = FindModel(manager, model, ptPower, "power-board");
    file = ModelFile(device, model, kPwrFileName);
    deviceID = device.DeviceID;
  }

  TPwrWriteFlashTaskParamsRec params;
  params.FileName = file;
  params.PortNumber = options.Port;
  params.BaudRate = options.Baud;
  params.Timeout = options.Timeout;
  params.MaxRepeatCount = options.Repeats;
  params.WriteBaudRate = writeBaud;
  params.PageSize = kPwrPageSize;
  // Both sides must agree: --no-verify can switch the read-back off, but no option switches it on
  // when VerifyAll is off.
  params.Verify = manager.Params.SysParams.VerifyAll && !noVerify;
  params.DeviceID = deviceID;
  // Loaders of its own: the process-wide one is the wizard's.
  if (ports.size() <= 1) {
    TPwrLoader loader;
    return RunCliLoader(loader, params);
  }

  std::vector<std::unique_ptr<TCliPortJob>> jobs;
  for (int32_t port : ports) {
    // One record serves as the pattern for all jobs and only the port differs, so the number must
    // be set before the job is built from it.
    params.PortNumber = port;
    jobs.push_back(std::make_unique<TCliLoaderJob<TPwrLoader, TPwrWriteFlashTaskParamsRec>>(
        port, params, "прошивка платы питания", CliFileSize(file)));
  }
  return RunCliPortJobs(jobs);
}

}  // namespace

VORLINK_CLI_COMMAND(
    "power", "write QvPwr.bin to the terminal's power board",
    std::string("Usage: vorlink-cli power [--port PORTS] [--baud B] [--timeout MS] [--repeats R]\n"
                "                         [--write-baud B] (--model ID [--folder DIR] | --file FILE) [--no-verify]\n"
                "\n"
                "With the terminal in its programming mode: makes sure the device is not the boot ROM\n"
                "(which answers an identifier the board's loader does not), writes QvPwr.bin (the\n"
                "model's, from its image folder or DIR, or FILE) from flash block 0 of the power board,\n"
                "in 256-byte pages, without an erase, and reads it back (unless VerifyAll=0 or\n"
                "--no-verify). An empty image or one beyond the board's 64 KiB is refused before\n"
                "anything is sent. A progress bar on a terminal, progress lines otherwise (blocks,\n"
                "percent, rate, time left); after a success the file's line (bytes, time, rate,\n"
                "verified or not, SHA-256); the last line on stdout is the run's final message. The\n"
                "run goes into the journal (vorlink-cli journal).\n"
                "Exit 0 only on success, 130 after Ctrl-C (which stops the run).\n"
                "\n"
                "Several ports (--port 11,12,13 or 11-14) are written at once, as with bootloader (see\n"
                "vorlink-cli bootloader --help).\n"
                "\n"
                "Options:\n"
                "  --model ID       the terminal model (default: the settings' DeviceID)\n"
                "  --folder DIR     the image folder instead of the model's\n"
                "  --file FILE      the image, instead of a model's\n"
                "  --no-verify      this run writes without reading back, whatever VerifyAll says\n"
                "  --write-baud B   write at line speed B: after the connection check the device is\n"
                "                   switched to B, and back to its own speed at the end (also after a\n"
                "                   failure or Ctrl-C, when it still answers)\n") +
        kCliDeviceOptionsUsage + kCliJsonUsage + kCliCommonOptionsUsage,
    RunPower);
