/*
 * Checks the catalogue of terminal models: which images each model takes, where they are looked
 * for, and how the folders are kept in an ini file. A model's id decides its tasks and file names,
 * and its ImageFolder is joined to those names for both the paths and the tests on disk. A new
 * catalogue points every model at the program folder. Loading replaces a folder just where the
 * file names one, and saving writes the folders of all models.
 */
#include "core/PosDevice.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "unit/core/CoreTestSupport.h"
#include "core/Cp1251.h"
#include "core/IniFile.h"
#include "core/ProgramPaths.h"

namespace {

using Files = std::vector<std::string>;

// Model 7 is the one exception in the table: it takes a boot loader and a power image besides
// Windows CE, and so lists four files instead of one.
TEST(PosDevices, TheTenModelsInCatalogueOrder) {
  TPosDevices devices;
  const std::vector<std::pair<int, const char*>> expected = {
      {1, "Kelvo-A1"}, {2, "Kelvo-A2"}, {3, "Kelvo-A3"}, {4, "Kelvo-A4"},   {5, "Kelvo-A5"},
      {6, "Kelvo-B6"}, {7, "Kelvo-C7"}, {8, "Dorsa CE"}, {9, "Dorsa W CE"}, {10, "Kelvo-C10"}};
  // Must stop the test on failure, because the loop uses the index on the expected table as well.
  ASSERT_EQ(devices.Count(), 10);
  for (int i = 0; i < devices.Count(); ++i) {
    const TPosDevice& d = devices.Items(i);
    EXPECT_EQ(d.DeviceID, expected[static_cast<size_t>(i)].first);
    EXPECT_EQ(d.DeviceName, expected[static_cast<size_t>(i)].second);
    EXPECT_EQ(d.ImageFolder, GetProgramFolder());
    if (d.DeviceID == 7) {
      EXPECT_EQ(d.GetTasks(), ptWinCE | ptBootLoader | ptPower);
      EXPECT_EQ(d.ImageFiles, (Files{"NK.bin", "NBoot.bin", "EBoot.nb0", "QvPwr.bin"}));
    } else {
      EXPECT_EQ(d.GetTasks(), ptWinCE);
      EXPECT_EQ(d.ImageFiles, Files{"NK.bin"});
    }
  }
  // Items counts from 0 and ids start at 1, so id 9 sits at index 8. The addresses must match:
  // FindByID gives the stored device, and changes made through it stay in the catalogue.
  EXPECT_EQ(devices.FindByID(9), &devices.Items(8));
  // 11 and 0 lie just outside both ends of the id range; an unknown id gives a null pointer.
  EXPECT_EQ(devices.FindByID(11), nullptr);
  EXPECT_EQ(devices.FindByID(0), nullptr);
}

// Goes from one file to four and back to one, so a list that was added to instead of replaced
// would be too long at the end.
TEST(PosDevice, SetDeviceIDRebuildsTheFileList) {
  TPosDevices devices;
  TPosDevice& d = devices.Items(0);
  d.SetDeviceID(7);
  EXPECT_EQ(d.ImageFiles.size(), 4u);
  d.SetDeviceID(3);
  EXPECT_EQ(d.ImageFiles, Files{"NK.bin"});
}

TEST(PosDevice, ImagePathsJoinTheFolder) {
  TPosDevices devices;
  TPosDevice& d = *devices.FindByID(7);
  const std::string sep(1, platform::PathSeparator());
  // A folder that already ends in a slash gets no second separator; the one without it, below,
  // gets the separator of this system.
  d.ImageFolder = "/img/c7/";
  EXPECT_EQ(d.GetNKFileName(), "/img/c7/NK.bin");
  d.ImageFolder = "/img/c7";
  EXPECT_EQ(d.GetNBootFileName(), "/img/c7" + sep + "NBoot.bin");
  EXPECT_EQ(d.GetEBootFileName(), "/img/c7" + sep + "EBoot.nb0");
  EXPECT_EQ(d.GetPwrFileName(), "/img/c7" + sep + "QvPwr.bin");
  // An empty folder still gets the separator, so the path starts at the root and not in the
  // current directory.
  d.ImageFolder = "";
  EXPECT_EQ(d.GetNKFileName(), sep + "NK.bin");
}

class PosDeviceFiles : public testing::Test {
 protected:
  // One byte is enough, as the CanLoad tests ask whether a file is there and not what it holds.
  void Put(const std::string& name) { WriteBytes(Home.File(name), "x"); }
  TTempHome Home;
  TPosDevices Devices;
};

// Files are added and removed between calls on the same device, so an answer remembered from an
// earlier call would fail.
TEST_F(PosDeviceFiles, TestsLookAtTheDiskEachTime) {
  TPosDevice& c7 = *Devices.FindByID(7);
  c7.ImageFolder = Home.Path;
  EXPECT_FALSE(c7.CanLoadWinCE());
  Put("NK.bin");
  EXPECT_TRUE(c7.CanLoadWinCE());
  Put("NBoot.bin");
  EXPECT_FALSE(c7.CanLoadBootLoader());  // EBoot.nb0 still missing
  Put("EBoot.nb0");
  EXPECT_TRUE(c7.CanLoadBootLoader());
  EXPECT_FALSE(c7.CanLoadPwr());
  Put("QvPwr.bin");
  EXPECT_TRUE(c7.CanLoadPwr());
  // Losing the Windows CE image must not touch the boot loader's answer, since each task looks at
  // its own files.
  std::filesystem::remove(Home.File("NK.bin"));
  EXPECT_FALSE(c7.CanLoadWinCE());
  EXPECT_TRUE(c7.CanLoadBootLoader());
  // A folder of that name is no file.
  std::filesystem::create_directory(Home.File("NK.bin"));
  EXPECT_FALSE(c7.CanLoadWinCE());
}

// All four files exist for every model, so a refusal here can come from the model alone and not
// from a missing file.
TEST_F(PosDeviceFiles, OtherModelsOnlyEverLoadWindowsCE) {
  for (const char* name : {"NK.bin", "NBoot.bin", "EBoot.nb0", "QvPwr.bin"}) Put(name);
  for (int i = 0; i < Devices.Count(); ++i) {
    TPosDevice& d = Devices.Items(i);
    d.ImageFolder = Home.Path + "/";
    EXPECT_TRUE(d.CanLoadWinCE()) << d.DeviceID;
    EXPECT_EQ(d.CanLoadBootLoader(), d.DeviceID == 7) << d.DeviceID;
    EXPECT_EQ(d.CanLoadPwr(), d.DeviceID == 7) << d.DeviceID;
  }
}

// Loads a missing file, then one written by hand, then one that SaveToIni wrote, following the
// folders through each step.
TEST_F(PosDeviceFiles, CatalogueFileKeepsTheFoldersOnly) {
  std::string path = Home.File("POSDevices.ini");
  Devices.LoadFromIni(path);  // missing: every model keeps the program folder
  EXPECT_EQ(Devices.Items(0).ImageFolder, GetProgramFolder());
  EXPECT_FALSE(Exists(path));

  // The file holds CP1251 bytes.
  WriteBytes(path, Utf8ToCp1251("[2]\r\nImageFolder=/img/a2\r\n[7]\r\nimagefolder=\"/img/Образы C7\"\r\n[5]\r\n"));
  // Section names are the model ids. The second key is in lower case and its value in quotes: the
  // key must still be found, the quotes dropped and the Cyrillic decoded.
  Devices.LoadFromIni(path);
  EXPECT_EQ(Devices.FindByID(2)->ImageFolder, "/img/a2");
  EXPECT_EQ(Devices.FindByID(7)->ImageFolder, "/img/Образы C7");
  EXPECT_EQ(Devices.FindByID(5)->ImageFolder, GetProgramFolder());  // section without the key
  EXPECT_EQ(Devices.FindByID(1)->ImageFolder, GetProgramFolder());

  // A folder may be missing at the moment, such as one on a drive not connected, so its existence
  // is not checked when it is stored.
  Devices.FindByID(10)->ImageFolder = "/does/not/exist";  // accepted and stored
  Devices.SaveToIni(path);
  TIniFile ini(path);
  for (int id = 1; id <= 10; ++id) {
    // All ten sections must be there, including models that still have the default folder.
    // ReadString alone would show a missing key just as "?".
    ASSERT_TRUE(ini.ValueExists(std::to_string(id), "ImageFolder")) << id;
    EXPECT_EQ(ini.ReadString(std::to_string(id), "ImageFolder", "?"), Devices.FindByID(id)->ImageFolder);
  }
  // A new catalogue has no folders left over from the steps above, so what it holds must have come
  // from the file.
  TPosDevices again;
  again.LoadFromIni(path);
  EXPECT_EQ(again.FindByID(7)->ImageFolder, "/img/Образы C7");
  EXPECT_EQ(again.FindByID(10)->ImageFolder, "/does/not/exist");
}

}  // namespace
