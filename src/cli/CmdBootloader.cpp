// vorlink-cli bootloader: the wizard's boot-loader write without its pages. Makes sure of
// the boot ROM, erases flash blocks 0 to 10, writes NBoot.bin from block 0 and reads it
// back, then EBoot.nb0 from 0x8000 (read back too with VerifyAll). Ctrl-C acts as the load
// page's Stop.
#include "cli/CliCommand.h"
#include "cli/CliDevice.h"
#include "cli/CliJob.h"
#include "cli/CliOutput.h"
#include "cli/CliPorts.h"
#include "bootloader/untJTAGLoader.h"
#include "comm/TaskState.h"
#include "manager/AppManager.h"
#include "manager/FailureAdvice.h"
#include "core/PosDevice.h"

namespace {

// A run that got as far as erasing leaves a terminal that will not boot: said before the
// final message, as the load page says it.
std::string ErasedAdvice(TTaskState& state) {
  const TAdviceSite site = BootLoaderRunSite(state);
  // Only the write site gives advice; a run that ended at another site gets "", which the callers
  // take as nothing to say.
  return site == TAdviceSite::BootLoaderWrite ? FailureAdvice(site, state.GetMessage()) : "";
}

// Works in three stages: takes and checks the command line, fills the gaps from the settings and
// the model, then hands the same parameters to one loader or to one job per port. The exit code is
// whatever RunCliLoader or RunCliPortJobs returns.
int RunBootloader(const std::vector<std::string>& argv) {
  TCliArgs args(argv);
  TCliCommonOptions common = TakeCommonOptions(args);
  TakeJsonFlag(args);
  const std::vector<int32_t> ports = TakeLoaderPorts(args);
  TCliDeviceOptions options = TakeDeviceOptions(args);
  // One port is treated as an ordinary device option. With several, options.Port plays no part in
  // the run, as the loop below puts each port into the parameters.
  if (ports.size() == 1) options.Port = ports[0];
  // Without the option the value is 0, which lies outside the range accepted from the user (1 and
  // up), so it cannot be mistaken for a speed that was asked for.
  const int32_t writeBaud = args.TakeIntOption("--write-baud", 0, 1, INT32_MAX);
  // Set before ApplyDeviceDefaults receives the options, as this command has no argument for the
  // kind of device.
  options.Kind = TCliDeviceKind::Jtag;
  std::string nboot, eboot;
  const bool hasNBoot = args.TakeOption("--nboot", nboot);
  const bool hasEBoot = args.TakeOption("--eboot", eboot);
  TCliModelFolder model = TakeModelFolder(args);
  const bool noVerify = args.TakeFlag("--no-verify");
  // Has to follow the last Take call: an option still untaken here counts as unknown. A new option
  // must be taken above this line.
  args.CheckNoneLeft();
  // Both or neither: --nboot alone would leave the EBoot path empty. These checks come before
  // OpenAppManager, so a wrong command line is refused without the settings being opened.
  if (hasNBoot != hasEBoot) throw ECliUsage("--nboot and --eboot go together");
  // Testing hasNBoot is enough, since the check above has made it equal to hasEBoot.
  if (hasNBoot && model.Given()) throw ECliUsage("--nboot/--eboot and --model/--folder exclude each other");

  TAppManager& manager = OpenAppManager(common);
  ApplyDeviceDefaults(options, manager.Params);
  // Stays 0 when the two files are given by path, as no model is looked up then.
  int32_t deviceID = 0;
  if (!hasNBoot) {
    const TPosDevice& device = FindModel(manager, model, ptBootLoader, "boot-loader");
    nboot = ModelFile(device, model, kNBootFileName);
    eboot = ModelFile(device, model, kEBootFileName);
    deviceID = device.DeviceID;
  }

  TJTAGLoaderParamsRec params;
  params.NBootFileName = nboot;
  params.EBootFileName = eboot;
  params.PortNumber = options.Port;
  params.BaudRate = options.Baud;
  params.Timeout = options.Timeout;
  params.MaxRepeatCount = options.Repeats;
  // The flag can only turn the check off. VerifyAll=1 with --no-verify gives false, and
  // VerifyAll=0 gives false with or without the flag.
  params.VerifyAll = manager.Params.SysParams.VerifyAll && !noVerify;
  params.WriteBaudRate = writeBaud;
  params.DeviceID = deviceID;
  // Loaders of its own: the process-wide one is the wizard's.
  if (ports.size() <= 1) {
    TJTAGLoader loader;
    return RunCliLoader(loader, params, ErasedAdvice);
  }

  std::vector<std::unique_ptr<TCliPortJob>> jobs;
  for (int32_t port : ports) {
    // The same params object is changed on each pass. That works because the job keeps a copy:
    // with ports 11 and 12, the first job still holds 11 after the second pass has written 12.
    params.PortNumber = port;
    // The byte total is the sum of both image sizes, each counted once; reading back adds nothing
    // to it.
    jobs.push_back(std::make_unique<TCliLoaderJob<TJTAGLoader, TJTAGLoaderParamsRec>>(
        port, params, "запись загрузчика", CliFileSize(nboot) + CliFileSize(eboot), ErasedAdvice));
  }
  return RunCliPortJobs(jobs);
}

}  // namespace

// Stands in this file because RunBootloader is in the unnamed namespace and cannot be named from
// another one.
VORLINK_CLI_COMMAND(
    "bootloader", "write NBoot.bin and EBoot.nb0 to the terminal's boot ROM in JTAG mode",
    std::string("Usage: vorlink-cli bootloader [--port PORTS] [--baud B] [--timeout MS] [--repeats R]\n"
                "                              [--write-baud B] (--model ID [--folder DIR] | --nboot FILE --eboot FILE)\n"
                "                              [--no-verify]\n"
                "\n"
                "With the terminal in \"JTAG MODE\": makes sure the boot ROM answers (its identifier and\n"
                "version), erases flash blocks 0 to 10, writes NBoot.bin from flash address 0 and reads\n"
                "it back, then writes EBoot.nb0 from 0x8000 and reads it back too (unless VerifyAll=0 or\n"
                "--no-verify). An image that is empty or larger than its place is refused before\n"
                "anything is sent. The files are the model's (its image folder, or DIR), or the two\n"
                "given. A progress bar on a terminal, progress lines otherwise (blocks, percent, rate,\n"
                "time left); after a success a line for each file (bytes, verified or not, SHA-256) and\n"
                "the totals; the last line on stdout is the run's final message. The run goes into the\n"
                "journal (vorlink-cli journal). Exit 0 only on success, 130 after Ctrl-C (which stops\n"
                "the run).\n"
                "\n"
                "Several ports (--port 11,12,13 or 11-14) are written at once, each by a loader of its\n"
                "own: a live line per port on a terminal, lines prefixed \"COM<n>: \" otherwise, then a\n"
                "row per port (COM<n>, успешно or ошибка, its final message) and \"Успешно: K из N\".\n"
                "Exit 0 only when every port succeeded; Ctrl-C stops them all.\n"
                "\n"
                "Options:\n"
                "  --model ID       the terminal model (default: the settings' DeviceID)\n"
                "  --folder DIR     the image folder instead of the model's\n"
                "  --nboot FILE, --eboot FILE  the two images, instead of a model's\n"
                "  --no-verify      this run reads back NBoot only, whatever VerifyAll says\n"
                "  --write-baud B   write at line speed B: after the connection check the device is\n"
                "                   switched to B, and back to its own speed at the end (also after a\n"
                "                   failure or Ctrl-C, when it still answers)\n") +
        kCliDeviceOptionsUsage + kCliJsonUsage + kCliCommonOptionsUsage,
    RunBootloader);
