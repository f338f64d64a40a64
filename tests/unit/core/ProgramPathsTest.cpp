/*
 * Checks how paths are joined and taken apart, and where the program keeps its files. Settings,
 * log and device list follow VORLINK_HOME when it is set and otherwise stay beside the executable
 * here, while the default image folder follows the executable in both cases. The tests change
 * environment variables and the settings base name, which belong to the whole process, so each
 * change has to be undone before the next test. Expected values that depend on the system are
 * chosen by its path separator.
 */
#include "core/ProgramPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "unit/core/CoreTestSupport.h"
#include "core/Format.h"
#include "core/VersionInfo.h"

namespace {

struct TJoinCase {
  const char* Folder;
  const char* Joined;
};
// The empty fixture is there to bind the test below to a table of TJoinCase rows, each of which
// runs as a test of its own.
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

// Both tables are compiled everywhere, but one is turned into tests. ValuesIn gives the same
// generator type for arrays of any length, which is what lets the two stand in one conditional
// expression.
INSTANTIATE_TEST_SUITE_P(ThisSystem, JoinPathRules,
                         platform::PathSeparator() == '/' ? testing::ValuesIn(kPosixJoins)
                                                          : testing::ValuesIn(kWindowsJoins));

TEST(PathParts, DirNameAndExtension) {
  EXPECT_EQ(ExtractFileDir("/opt/vorlink/vorlink"), "/opt/vorlink");
  // A file directly under the root keeps the slash as its folder; cutting at the separator would
  // give an empty string, which means a name without a folder, as on the next line.
  EXPECT_EQ(ExtractFileDir("/vorlink"), "/");
  EXPECT_EQ(ExtractFileDir("vorlink"), "");
  EXPECT_EQ(ExtractFileName("/opt/vorlink/vorlink-cli"), "vorlink-cli");
  EXPECT_EQ(ChangeFileExt("/opt/vorlink/vorlink", ".ini"), "/opt/vorlink/vorlink.ini");
  EXPECT_EQ(ChangeFileExt("/opt/vorlink/vorlink.exe", ".log"), "/opt/vorlink/vorlink.log");
  EXPECT_EQ(ChangeFileExt("/opt/v.1/vorlink", ".ini"), "/opt/v.1/vorlink.ini");  // a dot in a folder
  // Just the part from the last dot counts as the extension, so "copy.of.vorlink" loses ".vorlink"
  // and keeps its first dot.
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
    // Lives to the end of this block, and the checks inside rely on the folder it provides. The
    // ones after the block need it gone.
    TTempHome home;
    EXPECT_EQ(GetSettingsFolder(), home.Path);
    EXPECT_EQ(GetLogFolder(), home.Path);
    EXPECT_EQ(GetSettingsFileName(), home.File(GetSettingsBaseName() + ".ini"));
    EXPECT_EQ(GetDefaultLogFileName(), home.File(GetSettingsBaseName() + ".log"));
    EXPECT_EQ(GetDevicesFileName(), home.File("POSDevices.ini"));
    // The image folders' default stays the executable's folder.
    EXPECT_EQ(GetProgramFolder(), ExtractFileDir(exe));

    // The base name moves the ini and the log but not the device list, whose name is fixed.
    SetSettingsBaseName("vorlink");
    EXPECT_EQ(GetSettingsFileName(), home.File("vorlink.ini"));
    EXPECT_EQ(GetDefaultLogFileName(), home.File("vorlink.log"));
    EXPECT_EQ(GetDevicesFileName(), home.File("POSDevices.ini"));
    // An empty name brings back the one taken from the executable, which the checks after this
    // block depend on.
    SetSettingsBaseName("");
  }
  // A build tree is writable and no installed copy: the files stay beside the executable.
  std::string outer = platform::GetEnv("VORLINK_HOME");
  testenv::Unset("VORLINK_HOME");
  EXPECT_EQ(GetSettingsFileName(), ChangeFileExt(exe, ".ini"));
  EXPECT_EQ(GetDefaultLogFileName(), ChangeFileExt(exe, ".log"));
  EXPECT_EQ(GetDevicesFileName(), ExtractFileDir(exe) + platform::PathSeparator() + "POSDevices.ini");
  if (!outer.empty()) testenv::Set("VORLINK_HOME", outer);
}

// Sets an environment variable for the test's length; "" unsets it.
class TEnvVar {
 public:
  // Old is read in the initialiser list, before the body overwrites the variable. The name is kept
  // as a pointer without a copy, so it has to outlive the object; string literals do.
  TEnvVar(const char* name, const std::string& value) : Name(name), Old(platform::GetEnv(name)) {
    Put(value);
  }
  ~TEnvVar() { Put(Old); }

 private:
  // Shared by constructor and destructor, so a variable that was not set before is unset again
  // afterwards instead of being left as an empty one.
  void Put(const std::string& value) {
    if (value.empty()) testenv::Unset(Name); else testenv::Set(Name, value);
  }
  const char* Name;
  std::string Old;
};

TEST(UserFolders, XdgVariablesWhenAbsoluteElseTheHomeFolder) {
  // Windows has no such user folder here: the empty answer is checked first, and the rest of the
  // test is skipped.
  if (platform::PathSeparator() != '/') {
    EXPECT_EQ(platform::UserFolder(platform::UserFolderKind::Config), "");
    GTEST_SKIP() << "Windows keeps the files beside the executable";
  }
  struct TCase {
    const char* Home;
    const char* Config;
    const char* State;
    const char* WantConfig;
    const char* WantState;
  };
  // The rows cover unset variables, absolute ones, relative ones and a home at the root, where
  // joining must not double the slash.
  const TCase cases[] = {
      {"/home/eng", "", "", "/home/eng/.config", "/home/eng/.local/state"},
      {"/home/eng/", "/xdg/conf", "/xdg/state", "/xdg/conf", "/xdg/state"},
      // A relative value counts as unset.
      {"/home/eng", "conf", "state", "/home/eng/.config", "/home/eng/.local/state"},
      {"/", "", "", "/.config", "/.local/state"},
  };
  for (const TCase& c : cases) {
    // The three last for one row and are restored at the end of each pass, so no row sees the
    // values of the one before.
    TEnvVar home("HOME", c.Home), config("XDG_CONFIG_HOME", c.Config), state("XDG_STATE_HOME", c.State);
    EXPECT_EQ(platform::UserFolder(platform::UserFolderKind::Config), c.WantConfig) << c.Home << " " << c.Config;
    EXPECT_EQ(platform::UserFolder(platform::UserFolderKind::State), c.WantState) << c.Home << " " << c.State;
  }
}

TEST(SettingsFolder, PreparedOnFirstSaveWithItsMissingParents) {
  TTempHome outer;
  // Two levels are missing, config and vorlink inside it, so creating just the last folder would
  // fail.
  std::string nested = outer.File("config") + platform::PathSeparator() + "vorlink";
  TEnvVar home("VORLINK_HOME", nested);
  ASSERT_FALSE(platform::DirectoryExists(nested));
  PrepareSettingsFolder();
  EXPECT_TRUE(platform::DirectoryExists(nested));
  PrepareSettingsFolder();  // again: nothing to do
  // No installed copy here: no catalogue to seed from, and nothing read from one.
  EXPECT_FALSE(platform::FileExists(GetInstalledDevicesFileName()));
  EXPECT_FALSE(Exists(GetDevicesFileName()));
  // With no installed catalogue to fall back on, the file to read is the user's own, even though
  // it does not exist yet.
  EXPECT_EQ(GetDevicesFileToRead(), GetDevicesFileName());
  // The folder must be open to its owner alone, mode 0700. Masking with perms::all drops the
  // special bits, such as an inherited set-group-ID, that would upset the comparison. For the
  // catalogue, an executable in /usr/bin gives the program folder /usr/bin, its parent /usr and so
  // /usr/share/vorlink/POSDevices.ini.
  if (platform::PathSeparator() == '/') {
    EXPECT_EQ(std::filesystem::status(nested).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    // Found from the executable's folder: bin/ beside share/.
    EXPECT_EQ(GetInstalledDevicesFileName(),
              ExtractFileDir(GetProgramFolder()) + "/share/vorlink/POSDevices.ini");
  } else {
    EXPECT_EQ(GetInstalledDevicesFileName(), "");
  }
}

TEST(Version, TextIsTheFourNumbersOfTheCompiledVersion) {
  TFileVersion v = GetFileVersion();
  EXPECT_EQ(GetFileVersionText(), Format("%d.%d.%d.%d", v.Major, v.Minor, v.Release, v.Build));
  // The first check would pass with any numbers, so this one makes sure that each of the four is
  // written as plain digits, with no minus sign.
  EXPECT_TRUE(std::regex_match(GetFileVersionText(), std::regex(R"(\d+\.\d+\.\d+\.\d+)")));
}

}  // namespace
