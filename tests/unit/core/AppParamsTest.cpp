/*
 * Drives TAppParams through its three ways in, an INI file read by Load, a text given to SetText
 * and a direct write to a field, and checks the result through the fields, GetText or the exact
 * bytes Save leaves. The routes differ in strictness: Load replaces an out-of-range number by the
 * key's default and logs it, while SetText throws and keeps the old value. Tests that touch files
 * run in a private home folder, where the settings and log files get their default names. The log
 * writer is shared by the whole process, so the fixture resets it after each test. Table-driven
 * tests walk AppParamKeys, which ties a key's name, section, range and field together.
 */
#include "core/AppParams.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "unit/core/CoreTestSupport.h"
#include "core/Cp1251.h"
#include "core/Format.h"
#include "core/ProgramPaths.h"

namespace {

// Each test gets a fresh instance, so values set in one test do not reach the next. What would
// carry over is the process-wide log writer, which TearDown handles.
class AppParams : public testing::Test {
 protected:
  // Runs before the members are destroyed, so the log is switched off and loses its file name
  // while the temporary folder still exists. Without this a later test would go on logging to a
  // path in a removed folder.
  void TearDown() override { ResetLogFile(); }
  // The name is set before logging is switched on, so no line is written while the name is still
  // the empty one that ResetLogFile leaves.
  void EnableLog() {
    GetLogFile().SetFileName(Home.File("test.log"));
    GetLogFile().SetEnabled(true);
  }
  // The log file holds CP1251 bytes. They are decoded here so that the Russian literals of this
  // source, which are UTF-8, can be searched for directly.
  std::string LogText() { return Cp1251ToUtf8(testfile::ReadAll(Home.File("test.log"))); }

  // Must stay above Params: members are built in this order, so VORLINK_HOME already points to the
  // private folder when TAppParams is constructed, and Params is gone before the folder is
  // removed.
  TTempHome Home;
  TAppParams Params;
};

// The whole file as a fresh Save writes it: both sections, every key in its order.
const char* const kDefaultFileFormat =
    "[AppParams]\r\n"
    "PortNumber=1\r\n"
    "IPAddress=192.168.0.1\r\n"
    "SubnetMask=255.255.255.0\r\n"
    "DHCPEnabled=1\r\n"
    "DeviceID=1\r\n"
    "Serial=0\r\n"
    "TaskType=0\r\n"
    "JPortNumber=1\r\n"
    "JBaudrate=9600\r\n"
    "JStopOnFirstFound=1\r\n"
    "PwrPortNumber=1\r\n"
    "PwrBaudRate=38400\r\n"
    "PwrStopOnFirstFound=1\r\n"
    "\r\n"
    "[SysParams]\r\n"
    "EnableLog=0\r\n"
    "WaitBootMeTimeout=2000\r\n"
    "BlockTimeout=2000\r\n"
    "MaxRepeatCount=5\r\n"
    "MenuTimeout=2000\r\n"
    "MenuLineTimeout=2000\r\n"
    "LogFileName=%s\r\n"
    "PauseBeforeLoad=1000\r\n"
    "FormatFlashTimeout=400000\r\n"
    "FullFormatFlash=1\r\n"
    "JTimeout=3000\r\n"
    "JSearchTimeout=700\r\n"
    "JMaxRepeatCount=3\r\n"
    "VerifyAll=1\r\n"
    "TftpBlockSize=512\r\n";

// Both default names are the settings base name plus an extension inside the home folder.
// SetIniFileName replaces the whole path, not just the name within the home.
TEST_F(AppParams, FileNamesFollowTheHomeAndTheBaseName) {
  EXPECT_EQ(Params.GetIniFileName(), Home.File(GetSettingsBaseName() + ".ini"));
  EXPECT_EQ(TAppParams::GetDefaultLogFileName(), Home.File(GetSettingsBaseName() + ".log"));
  Params.SetIniFileName(Home.File("other.ini"));
  EXPECT_EQ(Params.GetIniFileName(), Home.File("other.ini"));
}

// Constructing neither reads nor creates the settings file. The values here differ in two places
// from what Load gives for missing keys: JMaxRepeatCount is 5 instead of 3, and LogFileName is
// empty instead of the default log path.
TEST_F(AppParams, ConstructorGivesDefaultsAndLogFileNameStaysEmptyUntilLoad) {
  EXPECT_EQ(Params.AppParams.IPAddress, "192.168.0.1");
  EXPECT_TRUE(Params.AppParams.DHCPEnabled);
  EXPECT_EQ(Params.AppParams.PwrBaudRate, 38400);
  EXPECT_EQ(Params.SysParams.JMaxRepeatCount, 5);  // the defaults button's value
  EXPECT_EQ(Params.SysParams.LogFileName, "");
  EXPECT_FALSE(Exists(Params.GetIniFileName()));
}

// Covers a file that is absent, one of zero length and one with a section but no keys. All three
// must end in the same values.
TEST_F(AppParams, MissingOrEmptyFileGivesMissingKeyDefaults) {
  // The cast gives the braced list one element type. A bare nullptr has a type of its own, and the
  // list's type could not be deduced beside the string literals.
  for (const char* content : {static_cast<const char*>(nullptr), "", "[AppParams]\r\n"}) {
    if (content) WriteBytes(Params.GetIniFileName(), content);
    // 99 lies within the permitted 1 to 100 and is no default, so finding 3 afterwards proves that
    // Load overwrites a field even when its key is missing.
    Params.SysParams.JMaxRepeatCount = 99;
    Params.Load();
    EXPECT_EQ(Params.SysParams.JMaxRepeatCount, 3);
    EXPECT_EQ(Params.SysParams.LogFileName, TAppParams::GetDefaultLogFileName());
    EXPECT_EQ(Params.AppParams.JBaudrate, 9600);
    EXPECT_TRUE(Params.SysParams.FullFormatFlash);
  }
}

// Load comes first because a freshly constructed object would save JMaxRepeatCount=5 and an empty
// LogFileName, while the expected text has 3 and the default log path.
TEST_F(AppParams, SaveWritesEveryKeyInOrderAndCreatesTheFile) {
  Params.Load();
  ASSERT_TRUE(Params.Save());
  // Compares the whole file byte for byte, so key order, CRLF line ends and the blank line between
  // the sections are all fixed by this check. Adding or moving a key means changing
  // kDefaultFileFormat as well.
  EXPECT_EQ(testfile::ReadAll(Params.GetIniFileName()),
            Format(kDefaultFileFormat, TAppParams::GetDefaultLogFileName().c_str()));
}

TEST_F(AppParams, EveryKeySurvivesSaveAndLoad) {
  // A value other than the default for every key, through the same table: an address
  // where the key takes only one, an integer past its range as the range's top.
  int n = 10;
  // Holds what GetText returns after SetText, not the text passed in, so both sides of the final
  // comparison have the form GetText produces.
  std::map<std::string, std::string> written;
  for (const TParamKey& key : AppParamKeys()) {
    std::string value = key.Form == TParamForm::Ipv4Address ? "10.0.0." + std::to_string(n)
                        : std::holds_alternative<std::string*>(key.Field(Params)) ? "Текст " + std::to_string(n)
                        : std::holds_alternative<bool*>(key.Field(Params))
                            ? (Params.GetText(key) == "1" ? "0" : "1")
                            : std::to_string(key.InRange(n) ? n : key.Max);
    Params.SetText(key, value);
    written[key.Name] = Params.GetText(key);
    ++n;
  }
  ASSERT_TRUE(Params.Save());
  // A second object finds the same file through the shared home, so the values compared come from
  // disk and not from the memory of Params.
  TAppParams loaded;
  loaded.Load();
  for (const TParamKey& key : AppParamKeys()) EXPECT_EQ(loaded.GetText(key), written[key.Name]) << key.Name;
}

// One text for DHCPEnabled and the flag Load must give. The default of this key is true, so only
// the rows expecting false show that the text itself decided the result.
struct TBoolCase {
  const char* Text;
  bool Expected;
};
// Has no TAppParams member: the test body makes one, by which time Home has already set
// VORLINK_HOME.
class AppParamsDhcp : public testing::TestWithParam<TBoolCase> {
 protected:
  TTempHome Home;
};

TEST_P(AppParamsDhcp, ReadsAsTheIniRulesSay) {
  TAppParams params;
  WriteBytes(params.GetIniFileName(), std::string("[AppParams]\r\nDHCPEnabled=") + GetParam().Text + "\r\n");
  params.Load();
  EXPECT_EQ(params.AppParams.DHCPEnabled, GetParam().Expected) << GetParam().Text;
}

// 0x0 is a hexadecimal zero and so reads as false, while an empty value is no integer and falls
// back to the default, true.
INSTANTIATE_TEST_SUITE_P(Values, AppParamsDhcp,
                         testing::Values(TBoolCase{"yes", true},  // not an integer: the default
                                         TBoolCase{"2", true}, TBoolCase{"0", false}, TBoolCase{"1", true},
                                         TBoolCase{"0x0", false}, TBoolCase{"", true}));

// Section and key names match in any case and the sections may come in either order. 0x10 reads as
// 16, abc is no integer and gives the default 2000, and the quotes around the address are dropped.
TEST_F(AppParams, ReadsCaseInsensitiveKeysHexAndEmptyText) {
  WriteBytes(Params.GetIniFileName(),
             "[sysparams]\r\nlogfilename=\r\nJTIMEOUT=0x10\r\nBlockTimeout=abc\r\n"
             "[APPPARAMS]\r\nIPAddress=\"10.0.0.5\"\r\n");
  Params.Load();
  EXPECT_EQ(Params.SysParams.LogFileName, "");  // present and empty: empty, not the default
  EXPECT_EQ(Params.SysParams.JTimeout, 16);
  EXPECT_EQ(Params.SysParams.BlockTimeout, 2000);
  EXPECT_EQ(Params.AppParams.IPAddress, "10.0.0.5");
}

// SetDefaultSysParams resets the system settings but leaves LogFileName and the whole AppParams
// section alone. JMaxRepeatCount shows the two sets of defaults: 3 after loading a file without
// the key, 5 after the reset.
TEST_F(AppParams, DefaultsButtonKeepsLogFileNameAndAppParams) {
  WriteBytes(Params.GetIniFileName(),
             "[AppParams]\r\nSerial=77\r\n[SysParams]\r\nLogFileName=/x/y.log\r\nJTimeout=1\r\nEnableLog=1\r\n");
  Params.Load();
  EXPECT_EQ(Params.SysParams.JMaxRepeatCount, 3);
  Params.SetDefaultSysParams();
  EXPECT_EQ(Params.SysParams.JMaxRepeatCount, 5);
  EXPECT_EQ(Params.SysParams.JTimeout, 3000);
  EXPECT_FALSE(Params.SysParams.EnableLog);
  EXPECT_EQ(Params.SysParams.LogFileName, "/x/y.log");
  EXPECT_EQ(Params.AppParams.Serial, 77);
}

// Save merges into the file it finds, even without an earlier Load: the comment and the unknown
// section stay first, and the program's own sections follow after a blank line.
TEST_F(AppParams, WritingKeepsForeignContent) {
  WriteBytes(Params.GetIniFileName(), "; notes of the engineer\r\n[Custom]\r\nA=1\r\n");
  ASSERT_TRUE(Params.Save());
  std::string text = testfile::ReadAll(Params.GetIniFileName());
  // Searching backwards from position 0 can match at the start alone, so this is a starts-with
  // test.
  EXPECT_EQ(text.rfind("; notes of the engineer\r\n[Custom]\r\nA=1\r\n\r\n[AppParams]\r\n", 0), 0u);
}

// Load does not throw when the file cannot be read. It logs the error and falls back to the
// defaults, which the change of Serial from 5 to 0 shows.
TEST_F(AppParams, ReadFailureIsLoggedAndLeavesDefaults) {
  EnableLog();
  std::filesystem::create_directory(Params.GetIniFileName());  // a folder cannot be read as a file
  Params.AppParams.Serial = 5;
  Params.Load();
  EXPECT_EQ(Params.AppParams.Serial, 0);
  EXPECT_NE(LogText().find("[ERROR] TAppParams Не удалось прочитать параметры: Системная ошибка"),
            std::string::npos)
      << LogText();
}

TEST_F(AppParams, WriteFailureIsLoggedReportedAndKeepsTheValues) {
  EnableLog();
  // The parent folder does not exist and Save does not create it, so the write has to fail.
  Params.SetIniFileName(Home.File("no-such-folder/settings.ini"));
  Params.AppParams.Serial = 1234;
  std::string error;
  EXPECT_FALSE(Params.Save(&error));
  EXPECT_NE(error.find("no-such-folder"), std::string::npos);
  EXPECT_EQ(Params.AppParams.Serial, 1234);
  // The text handed back through the pointer is the same one that follows the prefix in the log.
  EXPECT_NE(LogText().find("[ERROR] TAppParams Не удалось записать параметры: " + error), std::string::npos)
      << LogText();
}

// What a settings file may hold and what a value may try, each read, saved and read again:
// the value the program takes, the line the file then has, and whether the reading logged
// a value out of range.
TEST_F(AppParams, FileCasesReadSaveAndReadBack) {
  // A row runs through reading, an optional direct field write, and two rounds of saving and
  // reading. In the first row the two bytes C0 8A each become a question mark, so the line feed
  // they imitate cannot open a second SysParams section. A port of 33 exceeds 32, so it reads as
  // the default 1, is logged, and is saved as 1.
  const struct {
    const char* Name;
    std::string File;
    const char* SetKey;  // a text set after the first reading, or nullptr
    std::string SetValue;
    std::vector<std::pair<const char*, std::string>> Expected;  // key, value after each reading
    // Has CRLF at both ends, so it matches a complete line and not the beginning of a longer
    // value.
    std::string SavedLine;
    // Concerns the first reading alone. Later readings see a file that Save has already rewritten.
    bool Logged;
  } cases[] = {
      {"forged section through an overlong line feed", "", "IPAddress",
       "10.0.0.1\xC0\x8A[SysParams]\xC0\x8AJTimeout=1",
       {{"IPAddress", "10.0.0.1??[SysParams]??JTimeout=1"}, {"JTimeout", "3000"}},
       "\r\nIPAddress=10.0.0.1??[SysParams]??JTimeout=1\r\n", false},
      {"stray CR before the line end", "[SysParams]\r\nLogFileName=/var/log/x.log\r\r\nJTimeout=7\r\n", nullptr, "",
       {{"LogFileName", "/var/log/x.log"}, {"JTimeout", "7"}}, "\r\nLogFileName=/var/log/x.log\r\n", false},
      {"lone CR as the line end", "[AppParams]\rSerial=12\rDeviceID=3\r", nullptr, "",
       {{"Serial", "12"}, {"DeviceID", "3"}}, "\r\nSerial=12\r\n", false},
      {"UTF-8 byte-order mark", "\xEF\xBB\xBF[AppParams]\r\nSerial=77\r\n", nullptr, "", {{"Serial", "77"}},
       "\r\nSerial=77\r\n", false},
      {"byte 0x98 kept", "[AppParams]\r\nIPAddress=a\x98\xC6\r\n", nullptr, "", {{"IPAddress", "a\u0098Ж"}},
       "\r\nIPAddress=a\x98\xC6\r\n", false},
      {"time-out below its minimum", "[SysParams]\r\nBlockTimeout=0\r\n", nullptr, "", {{"BlockTimeout", "2000"}},
       "\r\nBlockTimeout=2000\r\n", true},
      {"port above its maximum", "[AppParams]\r\nPortNumber=33\r\n", nullptr, "", {{"PortNumber", "1"}},
       "\r\nPortNumber=1\r\n", true},
      {"serial past 16 bits", "[AppParams]\r\nSerial=65536\r\n", nullptr, "", {{"Serial", "0"}}, "\r\nSerial=0\r\n",
       true},
      {"negative repeat count", "[SysParams]\r\nJMaxRepeatCount=-1\r\n", nullptr, "", {{"JMaxRepeatCount", "3"}},
       "\r\nJMaxRepeatCount=3\r\n", true},
      {"speed the connection pages do not offer", "[AppParams]\r\nPwrBaudRate=14400\r\n", nullptr, "",
       {{"PwrBaudRate", "38400"}}, "\r\nPwrBaudRate=38400\r\n", true},
      {"model that is none", "[AppParams]\r\nDeviceID=11\r\n", nullptr, "", {{"DeviceID", "1"}},
       "\r\nDeviceID=1\r\n", true},
      // Only entering takes a Boolean as 0 or 1 and an address as four numbers.
      {"Boolean and address as found", "[AppParams]\r\nIPAddress=300.1.1\r\nJStopOnFirstFound=2\r\n", nullptr, "",
       {{"IPAddress", "300.1.1"}, {"JStopOnFirstFound", "1"}}, "\r\nIPAddress=300.1.1\r\n", false},
      {"the edges of the ranges", "[AppParams]\r\nPortNumber=32\r\nSerial=65535\r\n[SysParams]\r\nMaxRepeatCount=100\r\n"
       "PauseBeforeLoad=0\r\nMenuTimeout=1\r\n", nullptr, "",
       {{"PortNumber", "32"}, {"Serial", "65535"}, {"MaxRepeatCount", "100"}, {"PauseBeforeLoad", "0"}, {"MenuTimeout", "1"}},
       "\r\nMaxRepeatCount=100\r\n", false},
  };
  EnableLog();
  // All rows share one Params and one log. Nothing leaks from row to row because each one rewrites
  // the file and Load gives missing keys their defaults.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteBytes(Params.GetIniFileName(), c.File);
    // Only what this reading logs: Windows keeps the open log from being cut short.
    const size_t logged = LogText().size();
    Params.Load();
    const std::string reading = LogText().substr(logged);
    EXPECT_EQ(reading.find("вне допустимых пределов") != std::string::npos, c.Logged) << reading;
    // Straight into the field, as a page stores a text: settings set refuses such text, the
    // file's encoder must hold on its own.
    if (c.SetKey) *std::get<std::string*>(FindAppParamKey(c.SetKey)->Field(Params)) = c.SetValue;
    // The first round shows that the saved value reads back as expected, the second that saving
    // what was read back changes nothing more.
    for (int reading = 0; reading < 2; ++reading) {
      ASSERT_TRUE(Params.Save());
      Params.Load();
      // The key names in the table must exist, since FindAppParamKey returns nullptr for an
      // unknown one and the result is dereferenced here.
      for (const auto& [key, value] : c.Expected) EXPECT_EQ(Params.GetText(*FindAppParamKey(key)), value) << key;
    }
    const std::string saved = testfile::ReadAll(Params.GetIniFileName());
    EXPECT_NE(saved.find(c.SavedLine), std::string::npos) << saved;
    // The saved file must not start with a byte-order mark, not even in the row whose input had
    // one, as CP1251 can hold all these texts.
    EXPECT_NE(saved.rfind("\xEF\xBB\xBF", 0), 0u);
    // The first and the last match must be the same place, so there is at most one such header.
    // The leading line feed keeps a bracketed text inside a value from counting.
    EXPECT_EQ(saved.find("\n[SysParams]"), saved.rfind("\n[SysParams]")) << saved;
  }
}

// The exception names the key, the refused text and what is permitted. Its wording follows the
// kind of limit: both bounds, a lower bound alone, a list of speeds, 0 or 1, or four numbers.
// Address texts are quoted, which makes the trailing space in one row visible.
TEST(AppParamsText, ValuesOutOfTheirRangeAreRefusedAndChangeNothing) {
  TAppParams params;
  const struct {
    const char* Key;
    const char* Value;
    const char* Message;
  } cases[] = {
      {"PortNumber", "0", "Недопустимое значение параметра PortNumber: 0 (допустимо от 1 до 32)"},
      {"JPortNumber", "33", "Недопустимое значение параметра JPortNumber: 33 (допустимо от 1 до 32)"},
      {"Serial", "65536", "Недопустимое значение параметра Serial: 65536 (допустимо от 0 до 65535)"},
      {"Serial", "-1", "Недопустимое значение параметра Serial: -1 (допустимо от 0 до 65535)"},
      {"BlockTimeout", "0", "Недопустимое значение параметра BlockTimeout: 0 (допустимо не меньше 1)"},
      {"JSearchTimeout", "-5", "Недопустимое значение параметра JSearchTimeout: -5 (допустимо не меньше 1)"},
      {"MaxRepeatCount", "0", "Недопустимое значение параметра MaxRepeatCount: 0 (допустимо от 1 до 100)"},
      {"JMaxRepeatCount", "101", "Недопустимое значение параметра JMaxRepeatCount: 101 (допустимо от 1 до 100)"},
      {"PauseBeforeLoad", "-1", "Недопустимое значение параметра PauseBeforeLoad: -1 (допустимо не меньше 0)"},
      {"TftpBlockSize", "7", "Недопустимое значение параметра TftpBlockSize: 7 (допустимо от 8 до 65464)"},
      {"TftpBlockSize", "65465", "Недопустимое значение параметра TftpBlockSize: 65465 (допустимо от 8 до 65464)"},
      // What the wizard's pages never store: a model or a task that is none, a speed the
      // connection pages do not offer, a Boolean other than 0 and 1, an address that is no
      // four numbers 0..255.
      {"DeviceID", "11", "Недопустимое значение параметра DeviceID: 11 (допустимо от 1 до 10)"},
      {"DeviceID", "0", "Недопустимое значение параметра DeviceID: 0 (допустимо от 1 до 10)"},
      {"TaskType", "3", "Недопустимое значение параметра TaskType: 3 (допустимо от 0 до 2)"},
      {"JBaudrate", "1234", "Недопустимое значение параметра JBaudrate: 1234 (допустимо 2400, 4800, 9600, 19200, "
                            "38400, 57600, 115200)"},
      {"PwrBaudRate", "6", "Недопустимое значение параметра PwrBaudRate: 6 (допустимо 2400, 4800, 9600, 19200, "
                           "38400, 57600, 115200)"},
      {"EnableLog", "2", "Недопустимое значение параметра EnableLog: 2 (допустимо 0 или 1)"},
      {"DHCPEnabled", "-1", "Недопустимое значение параметра DHCPEnabled: -1 (допустимо 0 или 1)"},
      {"IPAddress", "300.1.1.1",
       "Недопустимое значение параметра IPAddress: \"300.1.1.1\" (допустимо четыре числа от 0 до 255 через точку)"},
      {"IPAddress", "", "Недопустимое значение параметра IPAddress: \"\" (допустимо четыре числа от 0 до 255 через точку)"},
      {"SubnetMask", "255.255.0",
       "Недопустимое значение параметра SubnetMask: \"255.255.0\" (допустимо четыре числа от 0 до 255 через точку)"},
      {"SubnetMask", "255.255.255.0 ",
       "Недопустимое значение параметра SubnetMask: \"255.255.255.0 \" (допустимо четыре числа от 0 до 255 через точку)"},
  };
  for (const auto& c : cases) {
    const TParamKey& key = *FindAppParamKey(c.Key);
    // Taken anew for each row, so the check after the attempt does not depend on what earlier rows
    // left.
    const std::string before = params.GetText(key);
    try {
      params.SetText(key, c.Value);
      // Reached only when SetText returns without throwing. The failure is non-fatal, so the
      // remaining rows still run.
      ADD_FAILURE() << c.Key << "=" << c.Value << " taken";
    } catch (const Exception& e) {
      EXPECT_EQ(e.GetMessage(), c.Message);
    }
    EXPECT_EQ(params.GetText(key), before) << c.Key;
  }
}

TEST(AppParamKeys, TableHasTheTwentyEightKeysAndFindsThemWithoutCase) {
  // Thirteen AppParams keys and fifteen SysParams keys. A failed assertion ends the test here,
  // before front and back are called on a table that might be empty.
  ASSERT_EQ(AppParamKeys().size(), 28u);
  EXPECT_STREQ(AppParamKeys().front().Name, "PortNumber");
  EXPECT_STREQ(AppParamKeys().back().Name, "TftpBlockSize");
  // Must be a fatal check, because the next line dereferences the result.
  ASSERT_NE(FindAppParamKey("jmaxrepeatcount"), nullptr);
  EXPECT_STREQ(FindAppParamKey("jmaxrepeatcount")->Section, "SysParams");
  EXPECT_EQ(FindAppParamKey("NoSuchKey"), nullptr);
}

// Each kind of field is given texts it takes and texts it refuses, and after most refusals the
// field is read again to show that the earlier value stayed.
TEST(AppParamsText, SetTextChecksTheKind) {
  TAppParams params;
  const TParamKey& serial = *FindAppParamKey("Serial");
  const TParamKey& dhcp = *FindAppParamKey("DHCPEnabled");
  const TParamKey& log = *FindAppParamKey("LogFileName");
  const TParamKey& ip = *FindAppParamKey("IPAddress");
  // Hexadecimal is taken as in the file: 0x20 is stored as 32.
  params.SetText(serial, "0x20");
  EXPECT_EQ(params.AppParams.Serial, 32);
  EXPECT_THROW(params.SetText(serial, "12x"), Exception);
  EXPECT_EQ(params.AppParams.Serial, 32);
  params.SetText(dhcp, "0");
  EXPECT_EQ(params.GetText(dhcp), "0");
  params.SetText(dhcp, "0x1");
  EXPECT_EQ(params.GetText(dhcp), "1");
  // In a file the same text would quietly give the default. Entered through SetText it is an
  // error.
  EXPECT_THROW(params.SetText(dhcp, "yes"), Exception);
  // Empty is a valid value for this free text, unlike for the address keys.
  params.SetText(log, "");
  EXPECT_EQ(params.SysParams.LogFileName, "");
  // A line feed in the value would end its line in the file and let the rest be read as a section
  // header, so the text is refused before it reaches the field.
  EXPECT_THROW(params.SetText(log, "1\n[SysParams]"), Exception);
  EXPECT_THROW(params.SetText(log, "1\xC0\x8A[SysParams]"), Exception);  // an overlong line feed
  EXPECT_EQ(params.SysParams.LogFileName, "");
  params.SetText(log, "Журнал");
  EXPECT_EQ(params.SysParams.LogFileName, "Журнал");
  // The address fields' whole range.
  params.SetText(ip, "0.0.0.0");
  EXPECT_EQ(params.AppParams.IPAddress, "0.0.0.0");
  params.SetText(ip, "255.255.255.255");
  EXPECT_EQ(params.AppParams.IPAddress, "255.255.255.255");
}

}  // namespace
