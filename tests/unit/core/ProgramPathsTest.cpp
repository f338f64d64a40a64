#include "core/ProgramPaths.h"

#include <gtest/gtest.h>

#include <regex>

#include "unit/core/CoreTestSupport.h"
#include "core/Format.h"
#include "core/VersionInfo.h"

namespace {

struct TJoinCase {
  const char* Folder;
  const char* Joined;
};
class JoinPathRules : public testing::TestWithParam<TJoinCase> {};

TEST_P(JoinPathRules, OneSeparatorBetweenFolderAndName) {
  EXPECT_EQ(JoinPath(GetParam().Folder, "NK.bin"), GetParam().Joined);
}

const TJoinCase kPosixJoins[] = {
    {"/opt/images", "/opt/images/NK.bin"},
    {"/opt/images/", "/opt/images/NK.bin"},  // not doubled
    {"/", "/NK.bin"},                        // the root keeps it
    {"", "/NK.bin"},                         // empty: from the root
    {"rel", "rel/NK.bin"}};
// Windows joins with a backslash and takes a slash as the end of a folder too.
const TJoinCase kWindowsJoins[] = {
    {"C:\\images", "C:\\images\\NK.bin"},
    {"C:\\images\\", "C:\\images\\NK.bin"},
    {"C:\\images/", "C:\\images/NK.bin"},
    {"C:\\", "C:\\NK.bin"},
    {"", "\\NK.bin"},
    {"rel", "rel\\NK.bin"}};

INSTANTIATE_TEST_SUITE_P(ThisSystem, JoinPathRules,
                         platform::PathSeparator() == '/' ? testing::ValuesIn(kPosixJoins)
                                                          : testing::ValuesIn(kWindowsJoins));

TEST(PathParts, DirNameAndExtension) {
  EXPECT_EQ(ExtractFileDir("/opt/vorlink/vorlink"), "/opt/vorlink");
  EXPECT_EQ(ExtractFileDir("/vorlink"), "/");
  EXPECT_EQ(ExtractFileDir("vorlink"), "");
  EXPECT_EQ(ExtractFileName("/opt/vorlink/vorlink-cli"), "vorlink-cli");
  EXPECT_EQ(ChangeFileExt("/opt/vorlink/vorlink", ".ini"), "/opt/vorlink/vorlink.ini");
  EXPECT_EQ(ChangeFileExt("/opt/vorlink/vorlink.exe", ".log"), "/opt/vorlink/vorlink.log");
  EXPECT_EQ(ChangeFileExt("/opt/v.1/vorlink", ".ini"), "/opt/v.1/vorlink.ini");  // a dot in a folder
  EXPECT_EQ(ChangeFileExt("/opt/copy.of.vorlink", ""), "/opt/copy.of");
}

TEST(ProgramFiles, FollowTheExecutableThenVorlinkHome) {
  std::string exe = GetModulePath();
  ASSERT_FALSE(exe.empty());
  EXPECT_TRUE(platform::FileExists(exe));
  EXPECT_EQ(GetProgramFolder(), ExtractFileDir(exe));
  // The test executable's own name is the base: a renamed copy keeps settings of its own.
  EXPECT_EQ(GetSettingsBaseName(), ExtractFileName(ChangeFileExt(exe, "")));
  {
    TTempHome home;
    EXPECT_EQ(GetDataFolder(), home.Path);
    EXPECT_EQ(GetSettingsFileName(), home.File(GetSettingsBaseName() + ".ini"));
    EXPECT_EQ(GetDefaultLogFileName(), home.File(GetSettingsBaseName() + ".log"));
    EXPECT_EQ(GetDevicesFileName(), home.File("POSDevices.ini"));
    // The image folders' default stays the executable's folder.
    EXPECT_EQ(GetProgramFolder(), ExtractFileDir(exe));

    SetSettingsBaseName("vorlink");
    EXPECT_EQ(GetSettingsFileName(), home.File("vorlink.ini"));
    EXPECT_EQ(GetDefaultLogFileName(), home.File("vorlink.log"));
    EXPECT_EQ(GetDevicesFileName(), home.File("POSDevices.ini"));
    SetSettingsBaseName("");
  }
  std::string outer = platform::GetEnv("VORLINK_HOME");
  testenv::Unset("VORLINK_HOME");
  EXPECT_EQ(GetSettingsFileName(), ChangeFileExt(exe, ".ini"));
  EXPECT_EQ(GetDevicesFileName(), ExtractFileDir(exe) + platform::PathSeparator() + "POSDevices.ini");
  if (!outer.empty()) testenv::Set("VORLINK_HOME", outer);
}

TEST(Version, TextIsTheFourNumbersOfTheCompiledVersion) {
  TFileVersion v = GetFileVersion();
  EXPECT_EQ(GetFileVersionText(), Format("%d.%d.%d.%d", v.Major, v.Minor, v.Release, v.Build));
  EXPECT_TRUE(std::regex_match(GetFileVersionText(), std::regex(R"(\d+\.\d+\.\d+\.\d+)")));
}

}  // namespace
