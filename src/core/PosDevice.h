#pragma once
// The catalogue of the ten terminal models: id, name, task set, image files and the folder
// the user keeps them in. Only the image folders persist, in POSDevices.ini (a section
// per model id, key ImageFolder). GUI thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Task set flags of a model. (The setting TaskType numbers the same tasks 0 boot loader,
// 1 Windows CE, 2 power board.)
enum TPosTask : int32_t {
  ptWinCE = 1,
  ptBootLoader = 2,
  ptPower = 4,
};

constexpr const char* kNKFileName = "NK.bin";
constexpr const char* kNBootFileName = "NBoot.bin";
constexpr const char* kEBootFileName = "EBoot.nb0";
constexpr const char* kPwrFileName = "QvPwr.bin";

class TPosDevice {
 public:
  int32_t DeviceID = 0;
  std::string DeviceName;
  std::string ImageFolder;
  std::vector<std::string> ImageFiles;  // in display order

  // Stores the id and rebuilds ImageFiles from the model's tasks.
  void SetDeviceID(int32_t id);
  int32_t GetTasks() const;

  // The folder, a separator unless it already ends with one, then the file name.
  std::string GetImageFileName(const std::string& fileName) const;
  std::string GetNKFileName() const { return GetImageFileName(kNKFileName); }
  std::string GetNBootFileName() const { return GetImageFileName(kNBootFileName); }
  std::string GetEBootFileName() const { return GetImageFileName(kEBootFileName); }
  std::string GetPwrFileName() const { return GetImageFileName(kPwrFileName); }

  // The task is in the set and its files exist now (looked up on disk each time).
  bool CanLoadWinCE() const;
  bool CanLoadBootLoader() const;
  bool CanLoadPwr() const;
};

class TPosDevices {
 public:
  TPosDevices();  // FillDefaults
  TPosDevices(const TPosDevices&) = delete;
  TPosDevices& operator=(const TPosDevices&) = delete;

  // The ten built-in models in catalogue order, each with the program folder.
  void FillDefaults();
  TPosDevice& Add();
  int Count() const { return static_cast<int>(Devices.size()); }
  TPosDevice& Items(int index) const { return *Devices.at(static_cast<size_t>(index)); }
  TPosDevice* FindByID(int32_t id) const;

  // A missing file, section or key leaves the program folder; an unreadable file raises.
  void LoadFromIni(const std::string& fileName);
  // Raises when the file cannot be written.
  void SaveToIni(const std::string& fileName) const;

 private:
  // Items keep their addresses: the application manager refers to the selected one.
  std::vector<std::unique_ptr<TPosDevice>> Devices;
};
