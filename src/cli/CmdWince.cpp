// vorlink-cli wince: the wizard's Windows CE path without its pages. Open the boot
// console, catch the menu while the user switches the terminal off and on, set the
// network and the serial number, format, then load the image by BOOTME, ARP and TFTP.
// Ctrl-C acts as the Stop button of the running step.

#include <atomic>
#include <chrono>
#include <filesystem>

#include "cli/CliCommand.h"
#include "cli/CliJob.h"
#include "cli/CliOutput.h"
#include "comm/MainThreadQueue.h"
#include "manager/AppManager.h"
#include "core/Format.h"
#include "core/PosDevice.h"
#include "platform/Console.h"
#include "platform/Platform.h"
#include "wince/untWinLoader.h"

namespace {

// Runs the loader's job to its end, showing its progress; Ctrl-C calls stop.
void RunJob(TWinLoader& loader, int64_t totalBytes, const std::function<void()>& stop) {
  TCliProgressView view(loader.TaskState, totalBytes);
  WaitForCliJob([&] { return !loader.GetRunning(); }, [&] { view.Show(); }, stop, 200);
  view.Show();
  view.End();
}

int RunWince(const std::vector<std::string>& argv) {
  TCliArgs args(argv);
  TCliCommonOptions common = TakeCommonOptions(args);
  TakeJsonFlag(args);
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
  CliMessage(loader.PortStatus);
  if (!loader.IsPortOpen()) return CliFinish(loader.PortError, false);

  CliMessage("Выключите и включите устройство.");
  CliMessage(Format("Ожидание готовности устройства на COM%d...", loader.PortNumber()));
  const uint32_t start = platform::TickCount();
  while (!ready.load()) {
    queue.WaitAndDrain(std::chrono::milliseconds(100));
    if (TCliStopSignals::Stopped()) return CliFinish("Операция отменена", false);
    if (menuWait > 0 && platform::TickCount() - start > static_cast<uint32_t>(menuWait))
      return CliFinish("Нет ответа от устройства по COM-порту", false);
  }
  loader.OnMenuReady = nullptr;
  CliMessage("Устройство готово");

  try {
    TLoaderMenu& menu = loader.GetMenu();
    menu.SetDHCP(useDhcp);
    if (!useDhcp) menu.SetIPAddress(ip, mask);
    if (TCliStopSignals::Stopped()) return CliFinish("Операция отменена", false);
    menu.SetMACSerial(static_cast<uint32_t>(serial));
    menu.SelectW();
    loader.Serial = static_cast<uint16_t>(serial);
  } catch (const std::exception& e) {
    return CliFinish(e.what(), false);
  }
  if (TCliStopSignals::Stopped()) return CliFinish("Операция отменена", false);

  if (formatMode != "none") {
    loader.StartFormat(static_cast<uint32_t>(sys.FormatFlashTimeout), formatMode == "full");
    RunJob(loader, 0, [&] { loader.StopFormat(); });
    if (!loader.TaskState.GetSuccess()) return CliFinishRun(loader.GetRunRecord());
    CliMessage(loader.TaskState.GetMessage());
  }

  TWinLoaderParamsRec params;
  params.ImageFileName = image;
  params.DeviceID = static_cast<uint8_t>(device.DeviceID);
  params.PauseBeforeLoad = sys.PauseBeforeLoad;
  params.BlockTimeout = sys.BlockTimeout;
  params.MaxRepeatCount = sys.MaxRepeatCount;
  params.WaitBootMeTimeout = sys.WaitBootMeTimeout;
  loader.StartLoad(params);
  // The image is read on the job's thread; its size is known here already.
  std::error_code sizeError;
  const auto imageBytes = std::filesystem::file_size(std::filesystem::u8path(image), sizeError);
  RunJob(loader, sizeError ? 0 : static_cast<int64_t>(imageBytes), [&] { loader.StopLoad(); });
  loader.ClosePort();
  return CliFinishRun(loader.GetRunRecord());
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
                "After a load, NK.bin's line (bytes, time, rate, SHA-256); the last line on stdout is\n"
                "the final message; both jobs go into the journal (tasks wince-format and wince).\n"
                "Exit 0 only on success, 130 after Ctrl-C.\n") +
        kCliJsonUsage + kCliCommonOptionsUsage,
    RunWince);
