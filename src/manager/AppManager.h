#pragma once
// The one process-wide object through which the pages reach the settings, the device
// catalogue, the chosen terminal model and that model's image files.
// GetAppManager and every operation run on the GUI thread (vorlink-cli: its main thread).

#include <string>

#include "core/AppParams.h"
#include "core/PosDevice.h"
#include "core/untLogger.h"

// How a front end other than the wizard wants the manager made; the wizard uses none.
struct TAppManagerOptions {
  std::string SettingsFileName;  // another settings file; empty: the program's
  std::string LogFileName;       // non-empty: log there, on, whatever the settings say
};

class TAppManager {
 public:
  // Loads the settings, applies them, points the loaders' run journal beside the settings
  // file (vorlink-journal.csv; cleared again by the destructor) and writes the start banner.
  explicit TAppManager(const TAppManagerOptions& options = {});
  // Saves what Shutdown has not saved yet; errors are logged, never raised.
  ~TAppManager();
  TAppManager(const TAppManager&) = delete;
  TAppManager& operator=(const TAppManager&) = delete;

  TAppParams Params;
  TPosDevices Devices;
  TPosDevice* SelectedDevice = nullptr;  // set by the device page; never cleared

  // Reads the image folders from POSDevices.ini on the first call only. A file that
  // exists but cannot be read is logged, and then not overwritten at exit.
  void LoadDevices();
  // Raises when POSDevices.ini cannot be written.
  void SaveDevices();
  bool GetDevicesLoaded() const { return DevicesLoaded; }
  std::string GetDevicesFileName() const;

  // Hands the settings that take effect at once to their owners (the log writer).
  void ApplyParams();

  // Empty text / false while no model is selected.
  std::string GetNKFileName() const;
  std::string GetNBootFileName() const;
  std::string GetEBootFileName() const;
  std::string GetPwrFileName() const;
  bool CanLoadWinCE() const;
  bool CanLoadBootLoader() const;
  bool CanLoadPwr() const;

  // The exit steps: settings saved, then POSDevices.ini (folders not read yet are read
  // first, so the file never loses them); each failure is logged. Raises after both steps
  // when either failed: EAppParamsError when the settings did, its message one line for
  // the settings and one for the catalogue when that failed too; else the catalogue's error.
  // Runs once; FreeAppManager calls it.
  void Shutdown();

  TLogger& GetLogger() { return Logger.Get(); }

 private:
  bool DevicesLoaded = false;
  bool DevicesReadFailed = false;
  bool ShutDown = false;
  std::string LogFileOverride;
  TLoggerHolder Logger{"TAppManager"};
};

// The single manager, created on the first call (with default options).
TAppManager& GetAppManager();
// Creates it with the given options; raises when it exists already.
TAppManager& CreateAppManager(const TAppManagerOptions& options);
bool AppManagerExists();
// Saves and destroys the manager now, before the log writer goes; the manager is gone
// even when it raises (POSDevices.ini not written). Without it, the manager goes at
// process exit, still before the log writer, with any error logged.
void FreeAppManager();
