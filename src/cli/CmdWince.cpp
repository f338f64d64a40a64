// vorlink-cli wince: the wizard's Windows CE path without its pages. Open the boot
// console, catch the menu while the user switches the terminal off and on, set the
// network and the serial number, format, then load the image by BOOTME, ARP and TFTP.
// Ctrl-C acts as the Stop button of the running step.

#include <atomic>
#include <chrono>
#include <cstdio>

#include "cli/CliCommand.h"
#include "cli/CliJob.h"
#include "comm/MainThreadQueue.h"
#include "manager/AppManager.h"
#include "core/Format.h"
#include "core/PosDevice.h"
#include "platform/Console.h"
#include "platform/Platform.h"
#include "wince/untWinLoader.h"

namespace {

class TProgressLine {
 public:
  TProgressLine() : Tty(platform::StdoutIsAnsiTerminal()) {}
  void Show(const std::string& text) {
    if (text == Last) return;
    Last = text;
    if (Tty)
      std::printf("\r\033[K%s", text.c_str());
    else
      std::printf("%s\n", text.c_str());
    std::fflush(stdout);
  }
  void End() {
    if (Tty && !Last.empty()) std::printf("\n");
    Last.clear();
  }

 private:
  bool Tty;
  std::string Last;
};

void Say(const std::string& text) {
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

int Finish(const std::string& text, bool success, bool stopped) {
  Say(text);
  if (success) return 0;
  return stopped ? kCliExitCancelled : 1;
}

// Runs the loader's job to its end, showing progress; Ctrl-C calls stop.
void RunJob(TWinLoader& loader, const std::function<std::string()>& progress, const std::function<void()>& stop) {
  TProgressLine line;
  WaitForCliJob([&] { return !loader.GetRunning(); },
                [&] {
                  if (loader.TaskState.GetStarted()) line.Show(progress());
                },
                stop, 200);
  line.Show(progress());
  line.End();
}

int RunWince(const std::vector<std::string>& argv) {
  TCliArgs args(argv);
  TCliCommonOptions common = TakeCommonOptions(args);
  std::string portText, serialText, ip, mask, formatMode, image, waitText;
  bool hasPort = args.TakeOption("--port", portText);
  bool hasSerial = args.TakeOption("--serial", serialText);
  bool dhcp = args.TakeFlag("--dhcp");
  bool hasIp = args.TakeOption("--ip", ip);
  bool hasMask = args.TakeOption("--mask", mask);
  bool hasFormat = args.TakeOption("--format", formatMode);
  bool hasImage = args.TakeOption("--image", image);
  const TCliModelFolder model = TakeModelFolder(args);
  bool hasWait = args.TakeOption("--menu-wait", waitText);
  args.CheckNoneLeft();
  if (dhcp && (hasIp || hasMask)) throw ECliUsage("--dhcp and --ip/--mask exclude each other");
  if (hasImage && model.HasFolder) throw ECliUsage("--image and --folder exclude each other");
  if (hasFormat && formatMode != "none" && formatMode != "low" && formatMode != "full")
    throw ECliUsage("--format takes none, low or full");

  TAppManager& manager = OpenAppManager(common);
  const TAppParamsRec& app = manager.Params.AppParams;
  const TSysParamsRec& sys = manager.Params.SysParams;
  const int32_t port = hasPort ? ParseCliInteger(portText, "--port", 1, 255) : app.PortNumber;
  // Every model has the Windows CE task.
  const TPosDevice& device = FindModel(manager, model, ptWinCE, "Windows CE");
  int32_t serial = app.Serial;
  if (hasSerial) {
    // The serial number page's rule.
    if (serialText.empty() || serialText.size() > 5 || serialText.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(serialText) > 65535)
      throw Exception("Введен некорректный серийный номер");
    serial = std::stoi(serialText);
  }
  const bool useDhcp = dhcp || (!hasIp && !hasMask && app.DHCPEnabled);
  if (!hasIp) ip = app.IPAddress;
  if (!hasMask) mask = app.SubnetMask;
  if (!hasFormat) formatMode = sys.FullFormatFlash ? "full" : "low";
  if (!hasImage) image = ModelFile(device, model, kNKFileName);
  const int32_t menuWait = hasWait ? ParseCliInteger(waitText, "--menu-wait", 0, INT32_MAX) : 60000;

  TCliStopSignals signals;
  TWinLoader& loader = GetWinLoader();
  auto& queue = GetMainThreadQueue();
  std::atomic<bool> ready{false};
  loader.OnMenuReady = [&](TWinLoader*) { ready.store(true); };
  loader.GetMenu().Reset();
  loader.ClosePort();
  loader.OpenPort(port);
  Say(loader.PortStatus);
  if (!loader.IsPortOpen()) return Finish(loader.PortError, false, false);

  Say("Выключите и включите устройство.");
  Say(Format("Ожидание готовности устройства на COM%d...", loader.PortNumber()));
  const uint32_t start = platform::TickCount();
  while (!ready.load()) {
    queue.WaitAndDrain(std::chrono::milliseconds(100));
    if (TCliStopSignals::Stopped()) return Finish("Операция отменена", false, true);
    if (menuWait > 0 && platform::TickCount() - start > static_cast<uint32_t>(menuWait))
      return Finish("Нет ответа от устройства по COM-порту", false, false);
  }
  loader.OnMenuReady = nullptr;
  Say("Устройство готово");

  try {
    TLoaderMenu& menu = loader.GetMenu();
    menu.SetDHCP(useDhcp);
    if (!useDhcp) menu.SetIPAddress(ip, mask);
    if (TCliStopSignals::Stopped()) return Finish("Операция отменена", false, true);
    menu.SetMACSerial(static_cast<uint32_t>(serial));
    menu.SelectW();
    loader.Serial = static_cast<uint16_t>(serial);
  } catch (const std::exception& e) {
    return Finish(e.what(), false, false);
  }
  if (TCliStopSignals::Stopped()) return Finish("Операция отменена", false, true);

  if (formatMode != "none") {
    loader.StartFormat(static_cast<uint32_t>(sys.FormatFlashTimeout), formatMode == "full");
    RunJob(loader, [&] { return Format("%d%%  %s", CliPercent(loader.TaskState), loader.TaskState.GetMessage().c_str()); },
           [&] { loader.StopFormat(); });
    if (!loader.TaskState.GetSuccess())
      return Finish(loader.TaskState.GetMessage(), false, TCliStopSignals::Stopped());
    Say(loader.TaskState.GetMessage());
  }

  TWinLoaderParamsRec params;
  params.ImageFileName = image;
  params.DeviceID = static_cast<uint8_t>(device.DeviceID);
  params.PauseBeforeLoad = sys.PauseBeforeLoad;
  params.BlockTimeout = sys.BlockTimeout;
  params.MaxRepeatCount = sys.MaxRepeatCount;
  params.WaitBootMeTimeout = sys.WaitBootMeTimeout;
  loader.StartLoad(params);
  TTaskState& state = loader.TaskState;
  RunJob(loader,
         [&] {
           return Format("блок %d/%d  %d%%  Ошибок: %d  %s", state.GetPosition(), state.GetMaximum(), CliPercent(state),
                         state.GetErrorCount(), state.GetMessage().c_str());
         },
         [&] { loader.StopLoad(); });
  loader.ClosePort();
  return Finish(state.GetMessage(), state.GetSuccess(), TCliStopSignals::Stopped());
}

}  // namespace

VORLINK_CLI_COMMAND(
    "wince", "update Windows CE over the EBoot console, BOOTME, ARP and TFTP",
    std::string("Usage: vorlink-cli wince [--port N] [--model ID] [--serial S] [--dhcp | --ip A --mask M]\n"
                "                         [--format none|low|full] [--image FILE | --folder DIR] [--menu-wait MS]\n"
                "Opens COM N at 115200, waits for the EBoot menu (switch the terminal off and on), sets\n"
                "DHCP or the address, writes the serial number into the MAC address, formats the flash\n"
                "(low: the low-level format alone; full: then the full format), and loads NK.bin of\n"
                "the model's folder (or FILE) over the network. Defaults come from the settings file.\n"
                "--menu-wait: how long to wait for the menu (ms, default 60000, 0: no limit).\n"
                "The local UDP port (980) can be changed with VORLINK_NET_PORT.\n"
                "The last line on stdout is the final message; exit 0 only on success, 130 after Ctrl-C.\n") +
        kCliCommonOptionsUsage,
    RunWince);
