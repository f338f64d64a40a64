/*
 * Checks the life of the one application manager against real files in a temporary home. Creating
 * it reads the settings and applies the log settings, LoadDevices reads the device catalogue on
 * request, and FreeAppManager writes the files back and destroys the manager. The tests prepare
 * files, create the manager, change its public data and look at the files after the exit. A failed
 * read leaves defaults, while a failed write comes out of FreeAppManager as an exception, with the
 * other file saved all the same.
 */
#include "manager/AppManager.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "unit/core/CoreTestSupport.h"
#include "core/Cp1251.h"
#include "core/IniFile.h"
#include "core/ProgramPaths.h"
#include "core/VersionInfo.h"

namespace {

const std::string kStars(61, '*');

class AppManager : public testing::Test {
 protected:
  void TearDown() override {
    // The manager and the log file are shared by the whole process, so each test ends by dropping
    // them. This runs before Home is destroyed, so files written at exit still have their folder.
    // Tests that freed the manager themselves rely on a further call raising nothing.
    FreeAppManager();
    ResetLogFile();
  }
  std::string Settings() const { return GetSettingsFileName(); }
  std::string Catalogue() const { return GetDevicesFileName(); }
  TTempHome Home;
};

TEST_F(AppManager, FirstStartWithoutFilesTakesDefaultsAndCreatesBothAtExit) {
  TAppManager& manager = GetAppManager();
  // The first call creates the manager, later ones return the same object.
  EXPECT_EQ(&manager, &GetAppManager());
  EXPECT_EQ(manager.Params.SysParams.JMaxRepeatCount, 3);
  EXPECT_FALSE(manager.Params.SysParams.EnableLog);
  EXPECT_EQ(manager.Params.SysParams.LogFileName, GetDefaultLogFileName());
  EXPECT_FALSE(manager.GetDevicesLoaded());
  EXPECT_EQ(manager.SelectedDevice, nullptr);
  EXPECT_EQ(manager.GetDevicesFileName(), Home.File("POSDevices.ini"));
  EXPECT_FALSE(Exists(Settings()));
  EXPECT_FALSE(Exists(Catalogue()));

  FreeAppManager();
  EXPECT_FALSE(AppManagerExists());
  EXPECT_TRUE(Exists(Settings()));
  TIniFile catalogue(Catalogue());
  // The fallback "?" cannot equal the program folder, so a section missing from the new catalogue
  // fails the check.
  for (int id = 1; id <= 10; ++id)
    EXPECT_EQ(catalogue.ReadString(std::to_string(id), "ImageFolder", "?"), GetProgramFolder());
  // Logging is off by default: no banner, no log file.
  EXPECT_FALSE(Exists(GetDefaultLogFileName()));
}

TEST_F(AppManager, AppliesTheLogSettingsAndWritesTheBanner) {
  std::string log = Home.File("run.log");
  WriteBytes(Settings(), "[SysParams]\r\nEnableLog=1\r\nLogFileName=" + log + "\r\n");
  // Called for its effect alone: creating the manager applies the log settings and writes the
  // banner.
  GetAppManager();
  EXPECT_TRUE(GetLogFile().GetEnabled());
  EXPECT_EQ(GetLogFile().GetFileName(), log);
  std::string text = testfile::ReadAll(log);
  size_t a = text.find("] [DEBUG] TAppManager " + kStars + "\r\n");
  size_t b = text.find("] [DEBUG] TAppManager Vorlink v" + GetFileVersionText() + "\r\n");
  // Searching from the end finds the closing line of stars. With a single line of stars a and c
  // would be equal, and the two order checks below could not both hold.
  size_t c = text.rfind("] [DEBUG] TAppManager " + kStars + "\r\n");
  ASSERT_NE(a, std::string::npos) << text;
  ASSERT_NE(b, std::string::npos) << text;
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);

  // Applying changed settings moves the log from the next line on.
  TAppManager& manager = GetAppManager();
  std::string other = Home.File("other.log");
  manager.Params.SysParams.LogFileName = other;
  manager.ApplyParams();
  manager.GetLogger().Debug("next");
  EXPECT_NE(testfile::ReadAll(other).find("TAppManager next"), std::string::npos);
  manager.Params.SysParams.EnableLog = false;
  manager.ApplyParams();
  EXPECT_FALSE(GetLogFile().GetEnabled());
}

TEST_F(AppManager, SettingsFileThatCannotBeReadLeavesDefaults) {
  // A folder in the file's place makes the read fail now and the write fail at exit.
  std::filesystem::create_directory(Settings());
  TAppManager& manager = GetAppManager();
  EXPECT_EQ(manager.Params.AppParams.JBaudrate, 9600);
  EXPECT_EQ(manager.Params.SysParams.LogFileName, "");  // Load stopped before reading
  EXPECT_THROW(FreeAppManager(), EAppParamsError);  // and it cannot be written either
  EXPECT_TRUE(std::filesystem::is_directory(Settings()));
}

TEST_F(AppManager, NoSelectedModelGivesNoFilesAndNoTests) {
  TAppManager& manager = GetAppManager();
  EXPECT_EQ(manager.GetNKFileName(), "");
  EXPECT_EQ(manager.GetNBootFileName(), "");
  EXPECT_EQ(manager.GetEBootFileName(), "");
  EXPECT_EQ(manager.GetPwrFileName(), "");
  EXPECT_FALSE(manager.CanLoadWinCE());
  EXPECT_FALSE(manager.CanLoadBootLoader());
  EXPECT_FALSE(manager.CanLoadPwr());

  // Model 7 is in the list even though LoadDevices was not called. The file names below follow the
  // selected model's ImageFolder.
  manager.SelectedDevice = manager.Devices.FindByID(7);
  manager.SelectedDevice->ImageFolder = Home.Path;
  // One byte in each file is enough: the checks turn true without a real image.
  for (const char* name : {"NK.bin", "NBoot.bin", "EBoot.nb0", "QvPwr.bin"}) WriteBytes(Home.File(name), "x");
  EXPECT_EQ(manager.GetNKFileName(), Home.File("NK.bin"));
  EXPECT_EQ(manager.GetPwrFileName(), Home.File("QvPwr.bin"));
  EXPECT_TRUE(manager.CanLoadWinCE());
  EXPECT_TRUE(manager.CanLoadBootLoader());
  EXPECT_TRUE(manager.CanLoadPwr());
}

TEST_F(AppManager, LoadDevicesReadsOnceSoEditsSurviveAndAreSaved) {
  WriteBytes(Catalogue(), "[3]\r\nImageFolder=/img/a3\r\n");
  TAppManager& manager = GetAppManager();
  manager.LoadDevices();
  EXPECT_TRUE(manager.GetDevicesLoaded());
  EXPECT_EQ(manager.Devices.FindByID(3)->ImageFolder, "/img/a3");
  manager.Devices.FindByID(3)->ImageFolder = "/img/edited";
  manager.LoadDevices();  // a second read would undo the edit
  EXPECT_EQ(manager.Devices.FindByID(3)->ImageFolder, "/img/edited");
  // Edits go straight into Params, and the exit stores them without a separate save call.
  manager.Params.AppParams.Serial = 4242;
  FreeAppManager();
  EXPECT_EQ(TIniFile(Catalogue()).ReadString("3", "ImageFolder", ""), "/img/edited");
  EXPECT_EQ(TIniFile(Settings()).ReadInteger("AppParams", "Serial", 0), 4242);
}

// A folder and a log whose names CP1251 cannot spell are there again after a restart, and
// the log is written where its name says.
TEST_F(AppManager, FolderAndLogNamedBeyondCp1251SurviveARestart) {
  const std::string sep(1, platform::PathSeparator());
  const std::string folder = Home.File("Bilder-Müller");
  const std::string log = folder + sep + "Jürgen ✓.log";
  platform::CreateFolders(folder);
  // Through the program's own file calls: on Windows the streams would take the names in
  // the ANSI code page.
  platform::ReplaceFileContents(folder + sep + "NK.bin", "x");
  {
    TAppManager& manager = GetAppManager();
    manager.LoadDevices();
    manager.Devices.FindByID(7)->ImageFolder = folder;
    // This name does fit CP1251, so one catalogue holds both kinds of name and must give both
    // back.
    manager.Devices.FindByID(2)->ImageFolder = "/img/Образы";
    manager.Params.SysParams.LogFileName = log;
    manager.Params.SysParams.EnableLog = true;
    // The reference above is dead from here on, and the block keeps it from being used by mistake.
    FreeAppManager();
  }
  // A new manager, filled from the two files the first one wrote.
  TAppManager& manager = GetAppManager();
  EXPECT_EQ(manager.Params.SysParams.LogFileName, log);
  manager.LoadDevices();
  EXPECT_EQ(manager.Devices.FindByID(7)->ImageFolder, folder);
  EXPECT_EQ(manager.Devices.FindByID(2)->ImageFolder, "/img/Образы");
  EXPECT_TRUE(manager.Devices.FindByID(7)->CanLoadWinCE());
  EXPECT_NE(platform::ReadWholeFile(log).find("TAppManager Vorlink v"), std::string::npos);
}

// The list in memory holds only defaults here, so writing it out as it is would lose the folder of
// model 3. The exit keeps that entry and still adds the default for model 4, which the file did
// not have.
TEST_F(AppManager, ExitWithoutLoadDevicesKeepsTheUsersFolders) {
  WriteBytes(Catalogue(), "[3]\r\nImageFolder=/img/a3\r\n");
  GetAppManager();
  FreeAppManager();
  TIniFile catalogue(Catalogue());
  EXPECT_EQ(catalogue.ReadString("3", "ImageFolder", ""), "/img/a3");
  EXPECT_EQ(catalogue.ReadString("4", "ImageFolder", ""), GetProgramFolder());
}

TEST_F(AppManager, UnreadableCatalogueIsLoggedAndNotOverwritten) {
  std::string log = Home.File("run.log");
  WriteBytes(Settings(), "[SysParams]\r\nEnableLog=1\r\nLogFileName=" + log + "\r\n");
  std::filesystem::create_directory(Catalogue());
  TAppManager& manager = GetAppManager();
  manager.LoadDevices();
  EXPECT_EQ(manager.Devices.FindByID(1)->ImageFolder, GetProgramFolder());
  // No exception is expected: after a failed read the catalogue is not written at all, so the
  // user's list cannot be replaced by defaults.
  FreeAppManager();
  EXPECT_TRUE(std::filesystem::is_directory(Catalogue()));
  // The log is in CP1251 and the literals here are in UTF-8, so the text is converted before the
  // search.
  std::string text = Cp1251ToUtf8(testfile::ReadAll(log));
  EXPECT_NE(text.find("[ERROR] TAppManager Не удалось прочитать список устройств ("), std::string::npos) << text;
}

TEST_F(AppManager, FailedCatalogueWriteRaisesFromFreeAndTheManagerIsGone) {
  TAppManager& manager = GetAppManager();
  manager.LoadDevices();
  // A folder where the temporary file goes makes the write fail.
  std::filesystem::create_directory(Catalogue() + ".tmp");
  EXPECT_THROW(FreeAppManager(), Exception);
  EXPECT_FALSE(AppManagerExists());
  EXPECT_TRUE(Exists(Settings()));  // the settings were saved first
}

TEST_F(AppManager, FailedSettingsWriteRaisesFromFreeAfterTheCatalogueIsSaved) {
  TAppManagerOptions options;
  // The missing folder makes the settings unreadable, which creation tolerates, and unwritable at
  // exit.
  options.SettingsFileName = Home.File("no-such-folder/settings.ini");
  CreateAppManager(options).LoadDevices();
  // The settings are written before the catalogue, so their error has to be held back until the
  // catalogue is saved and raised only then.
  EXPECT_THROW(FreeAppManager(), EAppParamsError);
  EXPECT_FALSE(AppManagerExists());
  EXPECT_TRUE(Exists(Catalogue()));
}

TEST_F(AppManager, OptionsNameTheSettingsFileAndForceALog) {
  std::string settings = Home.File("custom.ini");
  std::string log = Home.File("forced.log");
  WriteBytes(settings, "[AppParams]\r\nSerial=99\r\n");
  TAppManagerOptions options;
  options.SettingsFileName = settings;
  options.LogFileName = log;
  TAppManager& manager = CreateAppManager(options);
  // One manager can exist at a time: a second creation raises and leaves the first one usable, as
  // the next line shows.
  EXPECT_THROW(CreateAppManager(options), Exception);
  EXPECT_EQ(manager.Params.AppParams.Serial, 99);
  EXPECT_NE(platform::ReadWholeFile(log).find("TAppManager Vorlink v"), std::string::npos);
  // The read below has true as its fallback, so it passes only if the exit really stored a false.
  FreeAppManager();
  // The forced log changes nothing in the settings.
  EXPECT_FALSE(TIniFile(settings).ReadBool("SysParams", "EnableLog", true));
  // With a settings file named in the options, the usual one is not even created.
  EXPECT_FALSE(Exists(Settings()));
}

}  // namespace
