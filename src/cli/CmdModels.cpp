// vorlink-cli models: the ten terminal models as the device page sees them, with their
// image folders and which image files are there now.
#include <cstdio>
#include <optional>

#include "cli/CliCommand.h"
#include "cli/CliOutput.h"
#include "cli/CliCommon.h"
#include "manager/AppManager.h"
#include "platform/Platform.h"

namespace {

// Prints the model list with the state of the image files, and can do so for a folder given on the
// command line. RunModels takes the options, opens the manager and, if a folder was given, puts it
// into the devices through a TFolderOverride before PrintModels reads them. The override changes
// the manager's own device objects and not a copy, so it has to live until the printing is over.
std::string TaskSetText(int32_t tasks) {
  std::string text;
  // The separator goes in only when text already holds a name: ptWinCE and ptPower together give
  // "Windows CE, power board", and a mask with none of the three bits gives an empty text.
  auto add = [&text](const char* name) { text += text.empty() ? name : std::string(", ") + name; };
  if (tasks & ptWinCE) add("Windows CE");
  if (tasks & ptBootLoader) add("boot loader");
  if (tasks & ptPower) add("power board");
  return text;
}

const char* YesNo(bool value) { return value ? "yes" : "no"; }

// Restores the folders on the way out, so --folder never reaches POSDevices.ini.
class TFolderOverride {
 public:
  TFolderOverride(TPosDevices& devices, const std::string& folder) : Devices(devices) {
    // Saved[i] belongs to Items(i), so the device list must keep its count and order while this
    // object lives.
    for (int i = 0; i < Devices.Count(); ++i) {
      Saved.push_back(Devices.Items(i).ImageFolder);
      Devices.Items(i).ImageFolder = folder;
    }
  }
  ~TFolderOverride() {
    for (int i = 0; i < Devices.Count(); ++i) Devices.Items(i).ImageFolder = Saved[static_cast<size_t>(i)];
  }

 private:
  TPosDevices& Devices;
  std::vector<std::string> Saved;
};

void PrintModels(TPosDevices& devices) {
  for (int i = 0; i < devices.Count(); ++i) {
    const TPosDevice& device = devices.Items(i);
    std::printf("%d  %s\n", device.DeviceID, device.DeviceName.c_str());
    std::printf("    tasks: %d (%s)\n", device.GetTasks(), TaskSetText(device.GetTasks()).c_str());
    std::printf("    image folder: %s\n", device.ImageFolder.c_str());
    for (const std::string& file : device.ImageFiles)
      std::printf("    %-10s %s\n", file.c_str(),
                  platform::FileExists(device.GetImageFileName(file)) ? "present" : "missing");
    std::printf("    can load: Windows CE %s", YesNo(device.CanLoadWinCE()));
    // The Windows CE answer is printed for each model, the other two only where the task bit is
    // set.
    if (device.GetTasks() & ptBootLoader) std::printf(", boot loader %s", YesNo(device.CanLoadBootLoader()));
    if (device.GetTasks() & ptPower) std::printf(", power board %s", YesNo(device.CanLoadPwr()));
    std::printf("\n");
  }
}

int RunModels(const std::vector<std::string>& argv) {
  TCliArgs args(argv);
  TCliCommonOptions options = TakeCommonOptions(args);
  std::string folder;
  bool hasFolder = args.TakeOption("--folder", folder);
  args.CheckNoneLeft();

  TPosDevices& devices = OpenAppManager(options).Devices;
  // Declared outside the if, because an object local to it would put the folders back before
  // PrintModels runs. Without --folder it stays empty and nothing is changed.
  std::optional<TFolderOverride> override;
  if (hasFolder) override.emplace(devices, folder);
  PrintModels(devices);
  return kExitSuccess;
}

}  // namespace

VORLINK_CLI_COMMAND(
    "models", "list the terminal models, their image folders and image files",
    "Usage: vorlink-cli models [--folder DIR] [options]\n"
    "\n"
    "Lists the ten terminal models with id, name, task set and image folder (from\n"
    "POSDevices.ini), whether each image file is present, and which tasks can run.\n"
    "\n"
    "Options:\n"
    "  --folder DIR     take DIR as every model's image folder, for this run only\n" +
        std::string(kCliCommonOptionsUsage),
    RunModels);
