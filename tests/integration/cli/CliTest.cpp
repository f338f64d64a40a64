/*
 * Runs vorlink-cli through the shell, with a fresh folder as its home for each test, and checks
 * the exit code, both output streams and the settings, catalogue and log files left behind. The
 * tests go through Run, which captures one process into a TRun; tables of mistakes go through
 * ExpectUsageErrors. The home lasts for the whole test, so what one Run saves the next one reads,
 * and the order of the calls matters. Exit code 2 stands for a mistake in the command line, 1 for
 * a command that was understood but failed. No device is simulated here: commands that need a port
 * get no further than opening it.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/IniFile.h"
#include "core/VersionInfo.h"

namespace {

// What one process left behind. Code stays at -1 when there was no normal exit, so it cannot be
// taken for a code of the program.
struct TRun {
  int Code = -1;
  std::string Out;
  std::string Err;
};

// A file that does not exist reads as an empty string, so a test that looks for text in it fails
// on the comparison. Binary mode keeps line ends as they are, which the before-and-after
// comparisons rely on.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Makes one shell word of any text. A single quote cannot stand inside single quotes, so it closes
// them, adds an escaped quote and opens them again: it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class Cli : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so pattern holds the real folder name afterwards
    // and Home is taken from it only then.
    std::string pattern = (std::filesystem::temp_directory_path() / "vorlink-cli-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    Home = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(Home); }

  // args goes to the shell as written, so a test can pass an empty argument as ''. Paths and other
  // free text must go through Quote first.
  TRun Run(const std::string& args) {
    // The captures lie in the home folder and are removed again below, so a test that looks at the
    // folder finds just the program's own files.
    std::string out = Home + "/.out", err = Home + "/.err";
    // The assignment in front sets VORLINK_HOME for this one command; the rest of the environment
    // is inherited. Input comes from /dev/null, so a program that tried to read it would meet the
    // end of file and not wait.
    std::string command = "VORLINK_HOME=" + Quote(Home) + " " + Quote(VORLINK_CLI_PATH) + " " + args + " >" +
                          Quote(out) + " 2>" + Quote(err) + " </dev/null";
    int status = std::system(command.c_str());
    TRun run;
    // system returns a wait status and not the exit code itself, so it has to be taken apart; an
    // exit code of 2 does not arrive as 2.
    run.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.Out = ReadAll(out);
    run.Err = ReadAll(err);
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return run;
  }
  std::string File(const std::string& name) const { return Home + "/" + name; }

  struct TUsageCase {
    const char* Args;
    const char* Message;  // a part of what stderr says
  };
  // Each is a mistake in the command line: exit 2 and the message.
  void ExpectUsageErrors(std::initializer_list<TUsageCase> cases) {
    // EXPECT is used throughout, so one wrong message does not hide the cases after it; the
    // arguments are printed to tell which case failed.
    for (const TUsageCase& c : cases) {
      TRun run = Run(c.Args);
      EXPECT_EQ(run.Code, 2) << c.Args;
      EXPECT_NE(run.Err.find(c.Message), std::string::npos) << c.Args << ": " << run.Err;
    }
  }

  std::string Home;
};

TEST_F(Cli, VersionAndHelp) {
  TRun run = Run("version");
  EXPECT_EQ(run.Code, 0);
  // The expected text comes from the same version function, so a new version number needs no
  // change here.
  EXPECT_EQ(run.Out, "Vorlink v" + GetFileVersionText() + "\n");
  EXPECT_FALSE(std::filesystem::exists(File("vorlink.ini")));  // no manager for the version
  run = Run("--version");  // the form help2man reads: program, package, version
  EXPECT_EQ(run.Out, "vorlink-cli (Vorlink) " + GetFileVersionText() + "\n");

  run = Run("--help");
  EXPECT_EQ(run.Code, 0);
  for (const char* name : {"version", "settings", "models"}) EXPECT_NE(run.Out.find(name), std::string::npos);
  run = Run("settings --help");
  EXPECT_EQ(run.Code, 0);
  // A search from position 0 that returns 0 means that the output starts with this text.
  EXPECT_EQ(run.Out.rfind("Usage: vorlink-cli settings", 0), 0u);
}

TEST_F(Cli, MistakesGiveAMessageAndANonZeroExit) {
  TRun run = Run("no-such-command");
  EXPECT_EQ(run.Code, 2);
  EXPECT_NE(run.Err.find("unknown command 'no-such-command'"), std::string::npos);
  run = Run("version --bogus");
  EXPECT_EQ(run.Code, 2);
  EXPECT_NE(run.Err.find("unknown option --bogus"), std::string::npos);
  run = Run("settings set JTimeout");
  EXPECT_EQ(run.Code, 2);
  EXPECT_NE(run.Err.find("missing value"), std::string::npos);
}

// A time-out below 1 would wait without end and a repeat count below 1 never try: refused
// as the command line is read, before any port is opened.
TEST_F(Cli, TimeOutsAndRepeatCountsBelowOneAreRefused) {
  // No case names a port, and still the complaint is about the number. The time-out has just a
  // lower limit in its message, the repeat count a range.
  ExpectUsageErrors({
      {"check jtag --timeout 0", "--timeout: 0 is too small, it must be at least 1"},
      {"check power --timeout -1", "--timeout: -1 is too small, it must be at least 1"},
      {"read jtag --timeout 0 --block 0 --count 1 --out x", "--timeout: 0 is too small, it must be at least 1"},
      {"bootloader --timeout -5 --model 7", "--timeout: -5 is too small, it must be at least 1"},
      {"power --repeats 0 --model 7", "--repeats: 0 is out of range 1..100"},
      {"set-baud jtag --repeats -1 --to 9600", "--repeats: -1 is out of range 1..100"},
      {"search jtag --timeout 0", "--timeout: 0 is too small, it must be at least 1"},
      {"search power --repeats 0", "--repeats: 0 is out of range 1..100"},
  });
}

// An empty value is a script's unset variable: --folder '' would read the images from the
// root folder, --settings '' change the wizard's own settings. A serial number that is none
// is a mistake in the command line too (the serial number page's words).
TEST_F(Cli, EmptyValuesAndBadSerialNumbersAreMistakesInTheCommandLine) {
  // The shell turns '' into an empty argument, and --log= is the same thing in one word. In the
  // list of serial numbers 1,-2 the message must quote the bad entry, -2, and not the whole list.
  ExpectUsageErrors({
      {"settings set Serial 5 --settings ''", "option --settings needs a value"},
      {"settings --log=", "option --log needs a value"},
      {"power --port 3 --model 7 --folder ''", "option --folder needs a value"},
      {"power --port 3 --file ''", "option --file needs a value"},
      {"bootloader --port 3 --nboot '' --eboot e", "option --nboot needs a value"},
      {"read jtag --port 3 --block 0 --count 1 --out ''", "option --out needs a value"},
      {"wince --port 5 --model 7 --image '' --serial 1 --dhcp", "option --image needs a value"},
      {"image ''", "FILE is empty"},
      {"wince --port 5 --model 7 --serial 70000 --dhcp", "--serial: '70000': Введен некорректный серийный номер"},
      {"wince --port 5,6 --model 7 --serial 1,-2 --dhcp", "--serial: '-2': Введен некорректный серийный номер"},
      {"wince --port 5 --model 7 --serial-from x --dhcp", "--serial-from: 'x': Введен некорректный серийный номер"},
  });
  // The first case must not have fallen back to the default file: either there is none, or its
  // Serial is not the 5 that was given. The file is opened only if it exists.
  EXPECT_FALSE(std::filesystem::exists(File("vorlink.ini")) &&
               TIniFile(File("vorlink.ini")).ReadInteger("AppParams", "Serial", 0) == 5);
}

// A number past 32 bits is out of the option's range, not "no integer".
TEST_F(Cli, NumbersPast32BitsAreOutOfRange) {
  // 0x100000000 is 2 to the power of 32, which would turn into 0 if it were cut to 32 bits; the
  // message has to show the number as typed. The last case is the contrast: 12x is not a number at
  // all.
  ExpectUsageErrors({
      {"check jtag --timeout 99999999999", "--timeout: 99999999999 is too large, it must be at most 2147483647"},
      {"search jtag --timeout -99999999999", "--timeout: -99999999999 is too small, it must be at least 1"},
      {"read jtag --block 99999999999 --count 1 --out x", "--block: 99999999999 is out of range 0..65535"},
      {"power --port 0x100000000 --model 7", "--port: 0x100000000 is out of range 1..255"},
      {"check jtag --timeout 12x", "--timeout: '12x' is not an integer"},
  });
  TRun run = Run("settings set JTimeout 99999999999");
  // The same number as a setting's value and not an option's: the command line is in order, the
  // value is refused by the settings, and the exit code is 1.
  EXPECT_EQ(run.Code, 1);
  EXPECT_NE(run.Err.find("Недопустимое значение параметра JTimeout: 99999999999 (допустимо не меньше 1)"),
            std::string::npos)
      << run.Err;
}

// A filter that can match nothing is a mistake in the command line, not an empty journal.
TEST_F(Cli, JournalRefusesADateOrATaskThatIsNone) {
  // The dates have the right form but a month 13, a day 45 or an hour 25, so checking the digits
  // alone would let them pass.
  ExpectUsageErrors({
      {"journal --since 2025-13-01", "--since: '2025-13-01' is no date"},
      {"journal --since 2025-02-45", "--since: '2025-02-45' is no date"},
      {"journal --since '2025-02-01 25:00'", "is no date"},
      {"journal --task bootloder", "--task: 'bootloder' is no task (bootloader, power, wince, wince-format)"},
  });
  // The home is new and nothing has been journalled, so these filters match no record and must
  // succeed all the same.
  for (const char* good : {"journal --since 2025-12-31", "journal --since '2025-02-01 23:59'", "journal --task wince-format"})
    EXPECT_EQ(Run(good).Code, 0) << good;
}

TEST_F(Cli, SettingsPrintsTheFileFormAndSavesBothFilesAtExit) {
  TRun run = Run("settings");
  ASSERT_EQ(run.Code, 0) << run.Err;
  EXPECT_EQ(run.Out.rfind("[AppParams]\nPortNumber=1\nIPAddress=192.168.0.1\n", 0), 0u) << run.Out;
  EXPECT_NE(run.Out.find("\n\n[SysParams]\nEnableLog=0\n"), std::string::npos);
  EXPECT_NE(run.Out.find("\nLogFileName=" + File("vorlink.log") + "\n"), std::string::npos);
  // 48 is the length of these three lines, 18 + 12 + 18. A key added at the end, or a default with
  // more digits, changes the number as well as the text.
  EXPECT_TRUE(run.Out.size() > 2 && run.Out.substr(run.Out.size() - 48) == "JMaxRepeatCount=3\nVerifyAll=1\nTftpBlockSize=512\n");
  int keyLines = 0;
  // One equals sign per key, which holds as long as no value contains one. A new setting raises
  // the 28.
  for (char c : run.Out) keyLines += c == '=';
  EXPECT_EQ(keyLines, 28);
  // The wizard's file, not one named after vorlink-cli.
  EXPECT_TRUE(std::filesystem::exists(File("vorlink.ini")));
  EXPECT_FALSE(std::filesystem::exists(File("vorlink-cli.ini")));
  EXPECT_TRUE(std::filesystem::exists(File("POSDevices.ini")));
}

TEST_F(Cli, PathNamesTheFilesInUse) {
  TRun run = Run("settings --path");
  ASSERT_EQ(run.Code, 0) << run.Err;
  EXPECT_EQ(run.Out, "settings: " + File("vorlink.ini") + "\ncatalogue: " + File("POSDevices.ini") +
                         "\nlog: " + File("vorlink.log") + " (logging is off)\njournal: " + File("vorlink-journal.csv") +
                         "\n");
  // Both options name files that need not exist yet.
  run = Run("settings --path --settings " + Quote(File("other.ini")) + " --log " + Quote(File("run.log")));
  ASSERT_EQ(run.Code, 0) << run.Err;
  EXPECT_NE(run.Out.find("settings: " + File("other.ini") + "\n"), std::string::npos) << run.Out;
  // The line break directly after the path shows that the note about logging being off is gone:
  // --log turns it on for this run.
  EXPECT_NE(run.Out.find("log: " + File("run.log") + "\n"), std::string::npos) << run.Out;
  // The journal stays in the home folder, even when the settings file is another one.
  EXPECT_NE(run.Out.find("journal: " + File("vorlink-journal.csv") + "\n"), std::string::npos) << run.Out;
  // Showing the paths and changing a setting exclude each other, which counts as a usage mistake.
  EXPECT_EQ(Run("settings set Serial 1 --path").Code, 2);
}

TEST_F(Cli, SetChangesOneSettingAndRefusesUnknownKeysAndBadValues) {
  // The key is found whatever its case and the value may be hexadecimal; the answer gives the key
  // in its proper spelling and the value in decimal.
  TRun run = Run("settings set jmaxrepeatcount 0x07");
  ASSERT_EQ(run.Code, 0) << run.Err;
  EXPECT_EQ(run.Out, "JMaxRepeatCount=7\n");
  EXPECT_EQ(TIniFile(File("vorlink.ini")).ReadInteger("SysParams", "JMaxRepeatCount", 0), 7);
  EXPECT_NE(Run("settings").Out.find("\nJMaxRepeatCount=7\n"), std::string::npos);

  std::string before = ReadAll(File("vorlink.ini"));
  run = Run("settings set NoSuchKey 1");
  EXPECT_NE(run.Code, 0);
  EXPECT_NE(run.Err.find("unknown setting 'NoSuchKey'"), std::string::npos);
  run = Run("settings set Serial twelve");
  EXPECT_NE(run.Code, 0);
  EXPECT_NE(run.Err.find("Serial"), std::string::npos);
  // Compared byte for byte, so a refused change may not touch any other setting either.
  EXPECT_EQ(ReadAll(File("vorlink.ini")), before);

  // Texts are taken as they are; Booleans as 1 and 0.
  ASSERT_EQ(Run("settings set LogFileName " + Quote(File("журнал.log"))).Code, 0);
  ASSERT_EQ(Run("settings set EnableLog 0x1").Out, "EnableLog=1\n");
  EXPECT_EQ(TIniFile(File("vorlink.ini")).ReadString("SysParams", "LogFileName", ""), File("журнал.log"));
  // Logging now on: the next run writes its banner there.
  ASSERT_EQ(Run("settings").Code, 0);
  EXPECT_NE(ReadAll(File("журнал.log")).find("TAppManager Vorlink v"), std::string::npos);
}

TEST_F(Cli, DefaultsResetsSysParamsButKeepsTheLogFile) {
  // 1 is the smallest time-out allowed and differs from the default, so the 3000 below can only
  // come from the reset.
  ASSERT_EQ(Run("settings set JTimeout 1").Code, 0);
  // The path is just stored. Logging is off in a new settings file, so nothing is written there.
  ASSERT_EQ(Run("settings set LogFileName /var/tmp/x.log").Code, 0);
  ASSERT_EQ(Run("settings set Serial 99").Code, 0);
  TRun run = Run("settings defaults");
  ASSERT_EQ(run.Code, 0) << run.Err;
  TIniFile ini(File("vorlink.ini"));
  EXPECT_EQ(ini.ReadInteger("SysParams", "JTimeout", 0), 3000);
  // Not the 3 that a new settings file shows: after settings defaults the count is 5. The two sets
  // of defaults differ, so a change to one does not carry over to the other.
  EXPECT_EQ(ini.ReadInteger("SysParams", "JMaxRepeatCount", 0), 5);
  EXPECT_EQ(ini.ReadString("SysParams", "LogFileName", ""), "/var/tmp/x.log");
  // Serial belongs to AppParams, the section that the reset leaves alone.
  EXPECT_EQ(ini.ReadInteger("AppParams", "Serial", 0), 99);
}

TEST_F(Cli, SettingsOptionNamesAnotherFileAndASaveFailureIsReported) {
  ASSERT_EQ(Run("settings set Serial 5 --settings " + Quote(File("other.ini"))).Code, 0);
  EXPECT_EQ(TIniFile(File("other.ini")).ReadInteger("AppParams", "Serial", 0), 5);
  // With --settings the default file must not be created on the side.
  EXPECT_FALSE(std::filesystem::exists(File("vorlink.ini")));

  // The folder does not exist and is not made. For set, saving is the whole task, so the failure
  // is an error with exit code 1.
  TRun run = Run("settings set Serial 6 --settings " + Quote(File("missing/other.ini")));
  EXPECT_EQ(run.Code, 1);
  EXPECT_NE(run.Err.find("could not save the settings"), std::string::npos) << run.Err;
  // A command whose own work succeeded keeps its exit code; the failed save at exit is a
  // warning.
  run = Run("settings --settings " + Quote(File("missing/other.ini")));
  EXPECT_EQ(run.Code, 0);
  EXPECT_NE(run.Err.find("vorlink-cli: warning: Не удалось записать параметры"), std::string::npos) << run.Err;
}

TEST_F(Cli, SetRefusesAValueOutOfItsRangeWithTheRange) {
  // The upper limit itself is accepted, and the call creates the file that the refused values are
  // compared against. The setting ends at 32, while the --port option takes up to 255.
  ASSERT_EQ(Run("settings set PortNumber 32").Code, 0);
  const std::string before = ReadAll(File("vorlink.ini"));
  const struct {
    const char* Args;
    const char* Message;
  } cases[] = {
      {"settings set PortNumber 0", "Недопустимое значение параметра PortNumber: 0 (допустимо от 1 до 32)"},
      {"settings set serial 70000", "Недопустимое значение параметра Serial: 70000 (допустимо от 0 до 65535)"},
      {"settings set BlockTimeout 0", "Недопустимое значение параметра BlockTimeout: 0 (допустимо не меньше 1)"},
      {"settings set MaxRepeatCount 0", "Недопустимое значение параметра MaxRepeatCount: 0 (допустимо от 1 до 100)"},
      // What the wizard could not store: its address fields, speed lists and check boxes.
      {"settings set IPAddress 300.1.1.1",
       "Недопустимое значение параметра IPAddress: \"300.1.1.1\" (допустимо четыре числа от 0 до 255 через точку)"},
      {"settings set SubnetMask ''",
       "Недопустимое значение параметра SubnetMask: \"\" (допустимо четыре числа от 0 до 255 через точку)"},
      {"settings set JBaudrate 1234",
       "Недопустимое значение параметра JBaudrate: 1234 (допустимо 2400, 4800, 9600, 19200, 38400, 57600, 115200)"},
      {"settings set EnableLog 2", "Недопустимое значение параметра EnableLog: 2 (допустимо 0 или 1)"},
  };
  for (const auto& c : cases) {
    TRun run = Run(c.Args);
    EXPECT_EQ(run.Code, 1) << c.Args;
    EXPECT_NE(run.Err.find(c.Message), std::string::npos) << run.Err;
  }
  EXPECT_EQ(ReadAll(File("vorlink.ini")), before);
}

TEST_F(Cli, ModelsShowsFoldersAndFilesAndFolderIsForThisRunOnly) {
  // The folder gets NK.bin and NBoot.bin but no EBoot.nb0, so that one model shows both what can
  // be loaded and what cannot.
  std::filesystem::create_directory(File("images"));
  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // program starts.
  std::ofstream(File("images/NK.bin")) << "x";
  std::ofstream(File("images/NBoot.bin")) << "x";
  TRun run = Run("models --folder " + Quote(File("images")));
  ASSERT_EQ(run.Code, 0) << run.Err;
  // This model has the Windows CE task alone, so NBoot.bin is not listed for it although it lies
  // in the folder.
  EXPECT_NE(run.Out.find("1  Kelvo-A1\n    tasks: 1 (Windows CE)\n    image folder: " + File("images") +
                         "\n    NK.bin     present\n    can load: Windows CE yes\n"),
            std::string::npos)
      << run.Out;
  // The task number works as a set of bits: 1 names one task, 7 = 1 + 2 + 4 names three.
  EXPECT_NE(run.Out.find("7  Kelvo-C7\n    tasks: 7 (Windows CE, boot loader, power board)\n"), std::string::npos);
  EXPECT_NE(run.Out.find("    EBoot.nb0  missing\n"), std::string::npos);
  // The boot loader needs both of its files. NBoot.bin is there and EBoot.nb0 is not, so the
  // answer is no.
  EXPECT_NE(run.Out.find("can load: Windows CE yes, boot loader no, power board no\n"), std::string::npos);
  EXPECT_NE(run.Out.find("10  Kelvo-C10\n"), std::string::npos);

  // POSDevices.ini keeps the folders it had, not the one of --folder.
  TIniFile catalogue(File("POSDevices.ini"));
  EXPECT_NE(catalogue.ReadString("1", "ImageFolder", ""), File("images"));

  // Replaces the whole catalogue by a single entry. This time the folder comes from the file and
  // no --folder is given, so it must show up for model 8.
  std::ofstream(File("POSDevices.ini")) << "[8]\r\nImageFolder=" << File("images") << "\r\n";
  run = Run("models");
  EXPECT_NE(run.Out.find("8  Dorsa CE\n    tasks: 1 (Windows CE)\n    image folder: " + File("images") + "\n"),
            std::string::npos)
      << run.Out;
}

// Options may come before the device kind: their values are not read as it. Each command
// runs as far as the (missing) port with either order.
TEST_F(Cli, DeviceKindMayFollowTheOptions) {
  std::filesystem::create_directory(File("com"));
  // The program inherits this through the shell. The folder is empty, so there is no COM3 on any
  // machine, whatever is plugged into it.
  setenv("VORLINK_COM_DIR", File("com").c_str(), 1);
  const struct {
    const char* KindFirst;
    const char* KindLast;
  } orders[] = {
      {"check jtag --port 3 --timeout 100", "check --port 3 --timeout 100 jtag"},
      {"check power --port 3", "check --port 3 power"},
      {"set-baud jtag --port 3 --baud 9600 --to 19200", "set-baud --port 3 --baud 9600 --to 19200 jtag"},
      {"read jtag --port 3 --block 0 --count 1 --out x", "read --port 3 --block 0 --count 1 --out x jtag"},
      {"search power --ports 3 --timeout 100 --repeats 1", "search --ports 3 --timeout 100 --repeats 1 power"},
  };
  for (const auto& order : orders) {
    TRun first = Run(order.KindFirst), last = Run(order.KindLast);
    // 1 and not 2: the line was understood and the command failed at the port. A kind read wrongly
    // would have been a usage mistake.
    EXPECT_EQ(first.Code, 1) << order.KindFirst << "\n" << first.Err;
    EXPECT_EQ(last.Code, first.Code) << order.KindLast << "\n" << last.Err;
    // The outputs are compared with each other and not with a fixed text, since the order of the
    // arguments is all that differs.
    EXPECT_EQ(last.Out, first.Out) << order.KindLast;
  }
  // The variable belongs to the test process, and later tests would inherit the name of a folder
  // that is already deleted. The checks above do not leave the function, so this line is reached
  // even when one fails.
  unsetenv("VORLINK_COM_DIR");
}

TEST_F(Cli, LogOptionLogsThisRunOnly) {
  TRun run = Run("settings --log " + Quote(File("run.log")));
  ASSERT_EQ(run.Code, 0) << run.Err;
  EXPECT_NE(ReadAll(File("run.log")).find("[DEBUG] TAppManager Vorlink v"), std::string::npos);
  // The default is true, so a missing key fails as well: the file must say outright that logging
  // is off.
  EXPECT_FALSE(TIniFile(File("vorlink.ini")).ReadBool("SysParams", "EnableLog", true));
  EXPECT_EQ(run.Err, "");

  // A log asked for by name that cannot be written is said, and the command still runs.
  const std::string nowhere = File("no-such-folder/run.log");
  run = Run("settings --log " + Quote(nowhere));
  EXPECT_EQ(run.Code, 0);
  // The whole of stderr is compared, so the warning appears once and nothing else goes wrong, the
  // saving of the settings included.
  EXPECT_EQ(run.Err, "vorlink-cli: warning: the log " + nowhere + " cannot be written; this run is not logged\n");
}

}  // namespace
