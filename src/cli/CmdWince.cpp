// vorlink-cli wince: the wizard's Windows CE path without its pages. Open the boot
// console, catch the menu while the user switches the terminal off and on, set the
// network and the serial number, format, then load the image by BOOTME, ARP and TFTP.
// Ctrl-C acts as the Stop button of the running step.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "cli/CliCommand.h"
#include "cli/CliJob.h"
#include "cli/CliOutput.h"
#include "cli/CliWince.h"
#include "comm/MainThreadQueue.h"
#include "manager/AppManager.h"
#include "core/Format.h"
#include "core/Ipv4Address.h"
#include "core/WaitBound.h"
#include "core/PosDevice.h"
#include "platform/Console.h"
#include "platform/Platform.h"
#include "wince/untWinLoader.h"

namespace {

// The terminal formats on its own once it has the key: what the formatting page says of its
// Stop button, said of Ctrl-C.
const char* const kFormatStopWarning = "Внимание! Ctrl-C прервет ожидание, но не остановит процесс форматирования";

// Runs the loader's job to its end, showing its progress; Ctrl-C calls stop.
void RunJob(TWinLoader& loader, int64_t totalBytes, const std::function<void()>& stop) {
  TCliProgressView view(loader.TaskState, totalBytes);
  WaitForCliJob([&] { return !loader.GetRunning(); }, [&] { view.Show(); }, stop, 200);
  view.Show();
  view.End();
}

// One terminal, as the wizard's pages lead through it: a line for each step.
int RunSinglePort(const TWinceTarget& target, const TWinceRunSetup& setup) {
  // A loader of its own, as each port of a bench run has: the process-wide one is the wizard's.
  TWinLoader loader;
  loader.GetMenu().MenuTimeout = setup.MenuTimeout;
  loader.GetMenu().MenuLineTimeout = setup.MenuLineTimeout;
  // Ctrl-C stops the running job, and breaks off a menu step that waits for the terminal.
  struct TMenuStop : IWorkDevice {
    explicit TMenuStop(TLoaderMenu& menu) : Menu(menu) {}
    void Cancel() override { Menu.Stop(); }
    TLoaderMenu& Menu;
  } menuStop(loader.GetMenu());
  TCliCancelScope signals(menuStop);
  auto& queue = GetMainThreadQueue();
  std::atomic<bool> ready{false};
  loader.OnMenuReady = [&](TWinLoader*) { ready.store(true); };
  loader.GetMenu().Reset();
  loader.ClosePort();
  loader.OpenPort(target.Port);
  CliMessage(loader.PortStatus);
  if (!loader.IsPortOpen()) return CliFinish(loader.PortError, false);

  CliMessage("Выключите и включите устройство.");
  CliMessage(Format("Ожидание готовности устройства на COM%d...", loader.PortNumber()));
  const uint32_t start = platform::TickCount();
  while (!ready.load()) {
    queue.WaitAndDrain(std::chrono::milliseconds(100));
    if (TCliStopSignals::Stopped()) return CliFinish("Операция отменена", false);
    if (setup.MenuWaitMs > 0 && platform::TickCount() - start > static_cast<uint32_t>(setup.MenuWaitMs))
      return CliFinish("Нет ответа от устройства по COM-порту", false);
  }
  loader.OnMenuReady = nullptr;
  CliMessage("Устройство готово");

  try {
    ApplyWinceMenuSettings(loader.GetMenu(), target, [] { return TCliStopSignals::Stopped(); });
    loader.Serial = target.Serial;
  } catch (const std::exception& e) {
    return CliFinish(e.what(), false);
  }
  if (TCliStopSignals::Stopped()) return CliFinish("Операция отменена", false);

  if (setup.FormatMode != "none") {
    CliMessage(kFormatStopWarning);
    loader.StartFormat(setup.FormatTimeout, setup.FormatMode == "full");
    RunJob(loader, 0, [&] { loader.StopFormat(); });
    if (!loader.TaskState.GetSuccess()) return CliFinishRun(loader.GetRunRecord());
    CliMessage(loader.TaskState.GetMessage());
  }

  loader.StartLoad(setup.Load);
  RunJob(loader, CliFileSize(setup.Load.ImageFileName), [&] { loader.StopLoad(); });
  loader.ClosePort();
  return CliFinishRun(loader.GetRunRecord());
}

// The serial number page's rule (digits only, 0..65535); a mistake in the command line
// like any other value of an option, with the page's words.
uint16_t ParseSerial(const std::string& text, const char* option) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos ||
      std::stoi(text) > 65535)
    throw ECliUsage(Format("%s: '%s': Введен некорректный серийный номер", option, text.c_str()));
  return static_cast<uint16_t>(std::stoi(text));
}

std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  for (size_t start = 0;;) {
    const size_t comma = text.find(',', start);
    items.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return items;
    start = comma + 1;
  }
}

// A list option with one value per port, in the order of the ports.
std::vector<std::string> OnePerPort(const std::string& text, const char* option, size_t ports) {
  std::vector<std::string> items = SplitList(text);
  if (items.size() != ports)
    throw ECliUsage(Format("%s: %zu values for %zu ports (one per port, in their order)", option, items.size(), ports));
  return items;
}

// "A.B.C.D", four numbers 0..255, as the wizard's address fields take it: the console
// would be sent anything else as it is.
uint32_t ParseAddress(const std::string& text, const char* option) {
  uint32_t value = 0;
  if (!ParseIpv4Address(text, value)) throw ECliUsage(Format("%s: '%s' is no IPv4 address", option, text.c_str()));
  return value;
}

// "A.B.C.D" plus count, within the same dotted form.
std::string NextAddress(const std::string& first, size_t count, const char* option) {
  const uint64_t value = uint64_t{ParseAddress(first, option)} + count;
  if (value > 0xFFFFFFFFu) throw ECliUsage(Format("%s: the addresses run past 255.255.255.255", option));
  return Ipv4AddressText(static_cast<uint32_t>(value));
}

int RunWince(const std::vector<std::string>& argv) {
  TCliArgs args(argv);
  TCliCommonOptions common = TakeCommonOptions(args);
  TakeJsonFlag(args);
  std::string portText, serialText, serialFromText, ip, ipFrom, mask, formatMode, image, waitText, blksizeText;
  bool hasPort = args.TakeOption("--port", portText);
  bool hasSerial = args.TakeOption("--serial", serialText);
  bool hasSerialFrom = args.TakeOption("--serial-from", serialFromText);
  bool dhcp = args.TakeFlag("--dhcp");
  bool hasIp = args.TakeOption("--ip", ip);
  bool hasIpFrom = args.TakeOption("--ip-from", ipFrom);
  bool hasMask = args.TakeOption("--mask", mask);
  bool hasFormat = args.TakeOption("--format", formatMode);
  bool hasImage = args.TakeOption("--image", image);
  const TCliModelFolder model = TakeModelFolder(args);
  bool hasWait = args.TakeOption("--menu-wait", waitText);
  bool hasBlksize = args.TakeOption("--blksize", blksizeText);
  args.CheckNoneLeft();
  if (dhcp && (hasIp || hasIpFrom || hasMask)) throw ECliUsage("--dhcp and --ip/--ip-from/--mask exclude each other");
  if (hasIp && hasIpFrom) throw ECliUsage("--ip and --ip-from exclude each other");
  if (hasSerial && hasSerialFrom) throw ECliUsage("--serial and --serial-from exclude each other");
  if (hasImage && model.HasFolder) throw ECliUsage("--image and --folder exclude each other");
  if (hasFormat && formatMode != "none" && formatMode != "low" && formatMode != "full")
    throw ECliUsage("--format takes none, low or full");

  TAppManager& manager = OpenAppManager(common);
  const TAppParamsRec& app = manager.Params.AppParams;
  const TSysParamsRec& sys = manager.Params.SysParams;
  const std::vector<int32_t> ports =
      hasPort ? ParseCliPortList(portText, "--port") : std::vector<int32_t>{app.PortNumber};
  const size_t count = ports.size();
  // Every model has the Windows CE task.
  const TPosDevice& device = FindModel(manager, model, ptWinCE, "Windows CE");
  const bool useDhcp = dhcp || (!hasIp && !hasIpFrom && !hasMask && app.DHCPEnabled);
  if (hasMask) ParseAddress(mask, "--mask");
  if (!hasMask) mask = app.SubnetMask;
  // The settings' address and mask, as a hand-edited file or a field left half typed in the
  // wizard holds them: the IP address page would refuse them too.
  if (!useDhcp) {
    TAppParams& params = manager.Params;
    for (const char* key : {hasIp || hasIpFrom ? nullptr : "IPAddress", hasMask ? nullptr : "SubnetMask"}) {
      if (!key) continue;
      const TParamKey& setting = *FindAppParamKey(key);
      const std::string refusal = params.Refusal(setting, params.GetText(setting));
      if (!refusal.empty()) throw Exception(Format("%s; give --ip A --mask M, or --dhcp", refusal.c_str()));
    }
  }
  if (!hasFormat) formatMode = sys.FullFormatFlash ? "full" : "low";
  if (!hasImage) image = ModelFile(device, model, kNKFileName);

  // One serial number and one address per terminal: a bench never gives two the same.
  std::vector<TWinceTarget> targets(count);
  const std::vector<std::string> serials = hasSerial ? OnePerPort(serialText, "--serial", count) : std::vector<std::string>{};
  const std::vector<std::string> ips = hasIp ? OnePerPort(ip, "--ip", count) : std::vector<std::string>{};
  for (const std::string& address : ips) ParseAddress(address, "--ip");
  if (count > 1 && !hasSerial && !hasSerialFrom)
    throw ECliUsage("several ports: give --serial S1,S2,... (one per port) or --serial-from S");
  if (count > 1 && !useDhcp && !hasIp && !hasIpFrom)
    throw ECliUsage("several ports: give --ip A1,A2,... (one per port), --ip-from A or --dhcp");
  for (size_t i = 0; i < count; ++i) {
    TWinceTarget& t = targets[i];
    t.Port = ports[i];
    if (hasSerial) {
      t.Serial = ParseSerial(serials[i], "--serial");
    } else if (hasSerialFrom) {
      const uint16_t first = ParseSerial(serialFromText, "--serial-from");
      if (first + i > 65535) throw ECliUsage("--serial-from: the serial numbers run past 65535");
      t.Serial = static_cast<uint16_t>(first + i);
    } else {
      t.Serial = static_cast<uint16_t>(app.Serial);
    }
    t.Dhcp = useDhcp;
    t.Ip = hasIp ? ips[i] : hasIpFrom ? NextAddress(ipFrom, i, "--ip-from") : app.IPAddress;
    t.Mask = mask;
  }

  // Before any terminal's first menu command: a damaged image must not cost one its system.
  try {
    TWinLoader::CheckImage(image);
  } catch (const std::exception& e) {
    return CliFinish(e.what(), false);
  }

  TWinceRunSetup setup;
  setup.Load.ImageFileName = image;
  setup.Load.DeviceID = static_cast<uint8_t>(device.DeviceID);
  setup.Load.PauseBeforeLoad = sys.PauseBeforeLoad;
  setup.Load.BlockTimeout = sys.BlockTimeout;
  setup.Load.MaxRepeatCount = sys.MaxRepeatCount;
  setup.Load.WaitBootMeTimeout = sys.WaitBootMeTimeout;
  const TParamKey& blksizeKey = *FindAppParamKey("TftpBlockSize");
  setup.Load.TftpBlockSize =
      hasBlksize ? ParseCliInteger(blksizeText, "--blksize", blksizeKey.Min, blksizeKey.Max) : sys.TftpBlockSize;
  setup.FormatMode = formatMode;
  setup.FormatTimeout = sys.FormatFlashTimeout;
  // Cast to unsigned, a value below 1 would be a wait of weeks.
  setup.MenuTimeout = static_cast<uint32_t>(AtLeastOneOrDefault(sys.MenuTimeout, "MenuTimeout"));
  setup.MenuLineTimeout = static_cast<uint32_t>(AtLeastOneOrDefault(sys.MenuLineTimeout, "MenuLineTimeout"));
  setup.MenuWaitMs = hasWait ? ParseCliInteger(waitText, "--menu-wait", 0, INT32_MAX) : 60000;

  if (count > 1) {
    std::vector<std::unique_ptr<TCliPortJob>> jobs;
    for (const TWinceTarget& t : targets) jobs.push_back(std::make_unique<TCliWinceJob>(t, setup));
    if (setup.FormatMode != "none") CliMessage(kFormatStopWarning);
    return RunCliPortJobs(jobs);
  }
  return RunSinglePort(targets[0], setup);
}

}  // namespace

VORLINK_CLI_COMMAND(
    "wince", "update Windows CE over the EBoot console, BOOTME, ARP and TFTP",
    std::string("Usage: vorlink-cli wince [--port PORTS] [--model ID] [--serial S[,S...] | --serial-from S]\n"
                "                         [--dhcp | --ip A[,A...] --mask M | --ip-from A --mask M]\n"
                "                         [--format none|low|full] [--image FILE | --folder DIR] [--menu-wait MS]\n"
                "                         [--blksize N]\n"
                "Opens COM N at 115200, waits for the EBoot menu (switch the terminal off and on), sets\n"
                "DHCP or the address, writes the serial number into the MAC address, formats the flash\n"
                "(low: the low-level format alone; full: then the full format), and loads NK.bin of\n"
                "the model's folder (or FILE) over the network. Defaults come from the settings file.\n"
                "--menu-wait: how long to wait for the menu (ms, default 60000, 0: no limit).\n"
                "--blksize: the TFTP block size asked of the terminal (8..65464, default the setting\n"
                "TftpBlockSize, 512); a terminal that grants less, or ignores it, gets what it grants.\n"
                "The local UDP port (980) can be changed with VORLINK_NET_PORT.\n"
                "After a load, NK.bin's line (bytes, time, rate, SHA-256); the last line on stdout is\n"
                "the final message; both jobs go into the journal (tasks wince-format and wince).\n"
                "Exit 0 only on success, 130 after Ctrl-C.\n"
                "\n"
                "Several terminals (--port 11,12,13 or 11-14) are updated at once, each by a loader of\n"
                "its own: one serial number per port (--serial 101,102,103 in the order of the ports, or\n"
                "--serial-from 101 counting up) and one address per port (--ip A1,A2,A3, --ip-from A\n"
                "counting up, with --mask M) or --dhcp. Menus, settings, formats and loads run side by\n"
                "side; the loads share the PC's UDP port, each terminal's BOOTME reaching its own load\n"
                "by the MAC address its menu shows, its TFTP replies by its address. A live line per port\n"
                "on a terminal, lines prefixed \"COM<n>: \" otherwise, then a row per port and\n"
                "\"Успешно: K из N\"; exit 0 only when every terminal succeeded; Ctrl-C stops them all.\n") +
        kCliJsonUsage + kCliCommonOptionsUsage,
    RunWince);
