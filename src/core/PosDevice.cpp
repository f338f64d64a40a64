/*
 * Holds the model catalogue and decides what can be loaded onto a model. A device's id determines
 * its task flags, the flags determine its list of image files, and the CanLoad checks combine the
 * flags with a look at the files in the image folder. The catalogue is filled from a built-in
 * table first; the INI file then only supplies or stores the folders of devices already listed.
 */
#include "core/PosDevice.h"

#include "core/IniFile.h"
#include "core/ProgramPaths.h"
#include "platform/Platform.h"

namespace {

constexpr const char* kImageFolderKey = "ImageFolder";

struct TModel {
  int32_t ID;
  const char* Name;
};

// The ids also name the INI sections, so renumbering a model would detach it from its saved
// folder.
const TModel kModels[] = {
    {1, "Kelvo-A1"}, {2, "Kelvo-A2"}, {3, "Kelvo-A3"},   {4, "Kelvo-A4"},    {5, "Kelvo-A5"},
    {6, "Kelvo-B6"}, {7, "Kelvo-C7"}, {8, "Dorsa CE"},   {9, "Dorsa W CE"}, {10, "Kelvo-C10"},
};

// Model 7 is the only one with the boot loader and the power board.
constexpr int32_t kFullModelID = 7;

}  // namespace

void TPosDevice::SetDeviceID(int32_t id) {
  DeviceID = id;
  // Cleared first so that a second call does not add to the old list. Id 7 gives NK.bin,
  // NBoot.bin, EBoot.nb0 and QvPwr.bin, other ids just NK.bin.
  ImageFiles.clear();
  int32_t tasks = GetTasks();
  if (tasks & ptWinCE) ImageFiles.push_back(kNKFileName);
  if (tasks & ptBootLoader) {
    ImageFiles.push_back(kNBootFileName);
    ImageFiles.push_back(kEBootFileName);
  }
  if (tasks & ptPower) ImageFiles.push_back(kPwrFileName);
}

int32_t TPosDevice::GetTasks() const {
  // An id outside the table is treated as a model with Windows CE only.
  return DeviceID == kFullModelID ? (ptWinCE | ptBootLoader | ptPower) : ptWinCE;
}

std::string TPosDevice::GetImageFileName(const std::string& fileName) const {
  return JoinPath(ImageFolder, fileName);
}

bool TPosDevice::CanLoadWinCE() const {
  return (GetTasks() & ptWinCE) && platform::FileExists(GetNKFileName());
}

bool TPosDevice::CanLoadBootLoader() const {
  return (GetTasks() & ptBootLoader) && platform::FileExists(GetNBootFileName()) &&
         platform::FileExists(GetEBootFileName());
}

bool TPosDevice::CanLoadPwr() const {
  return (GetTasks() & ptPower) && platform::FileExists(GetPwrFileName());
}

TPosDevices::TPosDevices() { FillDefaults(); }

void TPosDevices::FillDefaults() {
  // Destroys the devices, so pointers and references obtained from Add, Items or FindByID end
  // here.
  Devices.clear();
  std::string folder = GetProgramFolder();
  for (const TModel& model : kModels) {
    TPosDevice& device = Add();
    device.SetDeviceID(model.ID);
    device.DeviceName = model.Name;
    device.ImageFolder = folder;
  }
}

TPosDevice& TPosDevices::Add() {
  Devices.push_back(std::make_unique<TPosDevice>());
  return *Devices.back();
}

TPosDevice* TPosDevices::FindByID(int32_t id) const {
  for (const auto& device : Devices)
    if (device->DeviceID == id) return device.get();
  return nullptr;
}

void TPosDevices::LoadFromIni(const std::string& fileName) {
  TIniFile ini(fileName);
  std::string folder = GetProgramFolder();
  for (const auto& device : Devices)
    device->ImageFolder = ini.ReadString(std::to_string(device->DeviceID), kImageFolderKey, folder);
}

void TPosDevices::SaveToIni(const std::string& fileName) const {
  TIniFile ini(fileName);
  for (const auto& device : Devices)
    ini.WriteString(std::to_string(device->DeviceID), kImageFolderKey, device->ImageFolder);
  ini.UpdateFile();
}
