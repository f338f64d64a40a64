#include "manager/AppManager.h"

#include <exception>
#include <memory>

#include "core/Exceptions.h"
#include "core/LogFile.h"
#include "core/ProgramPaths.h"
#include "core/RunJournal.h"
#include "core/VersionInfo.h"
#include "core/WaitBound.h"
#include "platform/Platform.h"
#include "wince/untWinLoader.h"

namespace {

const char* const kBannerStars = "*************************************************************";

std::unique_ptr<TAppManager>& Instance() {
  // The log writer is made first so that it is destroyed after the manager at exit:
  // errors met while saving still reach the log.
  GetLogFile();
  static std::unique_ptr<TAppManager> instance;
  return instance;
}

}  // namespace

TAppManager::TAppManager(const TAppManagerOptions& options) : LogFileOverride(options.LogFileName) {
  // Devices is filled with the program folder by its constructor; the catalogue file is
  // read later by LoadDevices.
  if (!options.SettingsFileName.empty()) Params.SetIniFileName(options.SettingsFileName);
  // Every run of the loaders from here on, the wizard's and vorlink-cli's alike.
  SetRunJournalFile(JournalFileBeside(Params.GetIniFileName()));
  Params.Load();
  ApplyParams();
  GetLogger().Debug(kBannerStars);
  GetLogger().Debug("Vorlink v" + GetFileVersionText());
  GetLogger().Debug(kBannerStars);
}

TAppManager::~TAppManager() {
  SetRunJournalFile("");
  try {
    Shutdown();
  } catch (...) {
    // Logged by Shutdown already.
  }
}

void TAppManager::Shutdown() {
  if (ShutDown) return;
  ShutDown = true;
  std::string paramsError;
  bool paramsSaved = Params.Save(&paramsError);  // logged by Save
  // Folders never read from the file would overwrite the user's with the defaults.
  LoadDevices();
  std::exception_ptr devicesFailure;
  std::string devicesError;
  if (DevicesReadFailed) {
    GetLogger().Error("Список устройств не записан: файл не был прочитан");
  } else {
    try {
      SaveDevices();
    } catch (const std::exception& e) {
      GetLogger().Error("Не удалось записать список устройств", &e);
      devicesFailure = std::current_exception();
      devicesError = e.what();
    }
  }
  // Runs whose records the journal did not take are said at the end too, each failure on a
  // line of its own.
  const std::string journalLoss = RunJournalLoss();
  std::string others = devicesError;
  if (!journalLoss.empty()) others += (others.empty() ? "" : "\n") + journalLoss;
  // Both steps ran; a front end that reports failures learns of each (a read-only folder
  // fails both, and the settings' loss is the one that matters to the next run).
  if (!paramsSaved)
    throw EAppParamsError("Не удалось записать параметры: " + paramsError + (others.empty() ? "" : "\n" + others));
  if (devicesFailure && journalLoss.empty()) std::rethrow_exception(devicesFailure);
  if (!others.empty()) throw Exception(others);
}

void TAppManager::LoadDevices() {
  if (DevicesLoaded) return;
  DevicesLoaded = true;
  try {
    // Until the user's folder has a catalogue of its own, an installed copy's defaults.
    Devices.LoadFromIni(GetDevicesFileToRead());
  } catch (const std::exception& e) {
    // The models keep the program folder; the file is left alone at exit.
    DevicesReadFailed = true;
    GetLogger().Error("Не удалось прочитать список устройств", &e);
  }
}

void TAppManager::SaveDevices() {
  PrepareSettingsFolder();
  Devices.SaveToIni(GetDevicesFileName());
}

std::string TAppManager::GetDevicesFileName() const { return ::GetDevicesFileName(); }

void TAppManager::ApplyParams() {
  // The EBoot menu's two time-outs; the accessor makes the loader on the first call.
  TLoaderMenu& menu = GetWinLoader().GetMenu();
  // Cast to unsigned, a value below 1 would be a wait of weeks.
  menu.MenuTimeout = static_cast<uint32_t>(AtLeastOneOrDefault(Params.SysParams.MenuTimeout, "MenuTimeout"));
  menu.MenuLineTimeout =
      static_cast<uint32_t>(AtLeastOneOrDefault(Params.SysParams.MenuLineTimeout, "MenuLineTimeout"));

  TLogFile& log = GetLogFile();
  if (!LogFileOverride.empty()) {
    log.SetFileName(LogFileOverride);
    log.SetEnabled(true);
    return;
  }
  const std::string& fileName = Params.SysParams.LogFileName;
  // The user's state folder is made when a log is first wanted there; should that fail,
  // the lines are dropped as for any log file that cannot be opened.
  if (Params.SysParams.EnableLog && !fileName.empty() && ExtractFileDir(fileName) == GetLogFolder()) {
    try {
      platform::CreateFolders(GetLogFolder());
    } catch (const std::exception&) {
    }
  }
  log.SetFileName(fileName);
  log.SetEnabled(Params.SysParams.EnableLog);
}

std::string TAppManager::GetNKFileName() const {
  return SelectedDevice ? SelectedDevice->GetNKFileName() : std::string();
}
std::string TAppManager::GetNBootFileName() const {
  return SelectedDevice ? SelectedDevice->GetNBootFileName() : std::string();
}
std::string TAppManager::GetEBootFileName() const {
  return SelectedDevice ? SelectedDevice->GetEBootFileName() : std::string();
}
std::string TAppManager::GetPwrFileName() const {
  return SelectedDevice ? SelectedDevice->GetPwrFileName() : std::string();
}
bool TAppManager::CanLoadWinCE() const { return SelectedDevice && SelectedDevice->CanLoadWinCE(); }
bool TAppManager::CanLoadBootLoader() const {
  return SelectedDevice && SelectedDevice->CanLoadBootLoader();
}
bool TAppManager::CanLoadPwr() const { return SelectedDevice && SelectedDevice->CanLoadPwr(); }

TAppManager& GetAppManager() {
  auto& instance = Instance();
  if (!instance) instance = std::make_unique<TAppManager>();
  return *instance;
}

TAppManager& CreateAppManager(const TAppManagerOptions& options) {
  auto& instance = Instance();
  if (instance) throw Exception("Менеджер приложения уже создан");
  instance = std::make_unique<TAppManager>(options);
  return *instance;
}

bool AppManagerExists() { return Instance() != nullptr; }

void FreeAppManager() {
  std::unique_ptr<TAppManager> manager = std::move(Instance());
  if (manager) manager->Shutdown();
}
