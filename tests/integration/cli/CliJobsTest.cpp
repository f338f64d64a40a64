// vorlink-cli bootloader, power and search as processes against vorlink-sim: the last line,
// the exit code, the files of a model's folder, a missing file, and Ctrl-C as Stop.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "support/SimJobs.h"

namespace {

using jobstest::InterruptAfterFrames;
using jobstest::NowMs;
using jobstest::Pattern;
using jobstest::RunCli;
using jobstest::RunCliReadOnlyHome;
using jobstest::TCliRun;
using jobstest::TJobsSim;

using CliJobsTest = jobstest::TCliHomeTest;

const std::string kErased = "Загрузчик в терминале стерт: запишите его еще раз, прежде чем выключать терминал.";

TEST_F(CliJobsTest, BootloaderWritesTheModelsFilesAndEndsWithTheFinalMessage) {
  TJobsSim sim({"--jtag", "4", "--baud", "4=57600"});
  const std::string folder = Home + "/images";
  mkdir(folder.c_str(), 0755);
  std::filesystem::copy_file(sim.WriteFile("n", Pattern(700, 1)), folder + "/NBoot.bin");
  std::filesystem::copy_file(sim.WriteFile("e", Pattern(100, 2)), folder + "/EBoot.nb0");
  TCliRun run = RunCli(Home, {"bootloader", "--port", "4", "--baud", "57600", "--model", "7", "--folder", folder});
  EXPECT_EQ(run.Code, 0) << run.Out << run.Err;
  EXPECT_EQ(run.LastLine, "Запись выполнена успешно");
  // Plain progress lines when stdout is no terminal, ending at the step count; then the
  // closing lines of the two files and their totals.
  ASSERT_GE(run.Lines.size(), 2u);
  EXPECT_EQ(run.Lines[run.Lines.size() - 5], "блок 35/35  100%  Запись выполнена успешно");
  EXPECT_EQ(sim.Frames(4).size(), 2u + 35u);  // the identifier and version, 11 + 2 x 8 + 2 x 4

  // --no-verify: EBoot is not read back this once; NBoot still is.
  run = RunCli(Home, {"bootloader", "--port", "4", "--baud", "57600", "--model", "7", "--folder", folder, "--no-verify"});
  EXPECT_EQ(run.Code, 0) << run.Out << run.Err;
  EXPECT_EQ(run.Lines[run.Lines.size() - 5], "блок 31/31  100%  Запись выполнена успешно");
  EXPECT_EQ(sim.Frames(4).size(), 37u + 2u + 31u);
}

TEST_F(CliJobsTest, AMissingFileIsNamedAndNothingIsSent) {
  TJobsSim sim({"--jtag", "4", "--power", "5"});
  const std::string present = sim.WriteFile("EBoot.nb0", "e");
  const std::string missing = Home + "/nowhere/NBoot.bin";
  TCliRun run = RunCli(Home, {"bootloader", "--port", "4", "--nboot", missing, "--eboot", present});
  EXPECT_NE(run.Code, 0);
  EXPECT_EQ(run.LastLine, "Файл не найден, " + missing);
  run = RunCli(Home, {"power", "--port", "5", "--file", missing});
  EXPECT_NE(run.Code, 0);
  EXPECT_EQ(run.LastLine, "Файл не найден, " + missing);
  EXPECT_TRUE(sim.Frames(4).empty());
  EXPECT_TRUE(sim.Frames(5).empty());
}

TEST_F(CliJobsTest, CtrlCStopsTheRunLikeThePagesStopButton) {
  // The sixth answer never comes; the time-out is far longer than the stop may take.
  TJobsSim sim({"--jtag", "4", "--fault", "4=silence:6"});
  const std::string nboot = sim.WriteFile("NBoot.bin", Pattern(512, 3));
  const std::string eboot = sim.WriteFile("EBoot.nb0", "e");
  int64_t signalled = 0;
  TCliRun run = RunCli(Home,
                       {"bootloader", "--port", "4", "--baud", "9600", "--nboot", nboot, "--eboot", eboot,
                        "--timeout", "8000", "--repeats", "1"},
                       InterruptAfterFrames(sim, {4}, 6, signalled));
  EXPECT_LT(NowMs() - signalled, 1000);
  EXPECT_EQ(run.Code, 130) << run.Out << run.Err;
  EXPECT_EQ(run.LastLine, "Операция отменена");
  // Stopped after the erases: the boot ROM is left without a boot loader, as the page says.
  ASSERT_GE(run.Lines.size(), 2u);
  EXPECT_EQ(run.Lines[run.Lines.size() - 2], kErased);

  // SIGTERM, and SIGHUP from a terminal that went away, stop it the same way.
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    TJobsSim board({"--power", "5", "--fault", "5=silence:3"});
    const std::string image = board.WriteFile("QvPwr.bin", Pattern(2048, 4));
    run = RunCli(Home, {"power", "--port", "5", "--file", image, "--timeout", "8000", "--repeats", "1"},
                 InterruptAfterFrames(board, {5}, 3, signalled, signal));
    EXPECT_LT(NowMs() - signalled, 1000);
    EXPECT_EQ(run.Code, 130) << run.Out << run.Err;
    EXPECT_EQ(run.LastLine, "Операция отменена");
  }
}

TEST_F(CliJobsTest, ABootLoaderWriteThatFailsAfterTheEraseSaysTheTerminalWillNotBoot) {
  // COM4's line goes away at its 20th command, after the 11 erases; COM5 is a power board,
  // which fails the device check before anything is erased.
  const std::vector<std::string> bench = {"--jtag", "4", "--fault", "4=close:20", "--power", "5", "--baud", "5=9600"};
  TJobsSim sim(bench);
  const std::string nboot = sim.WriteFile("NBoot.bin", Pattern(2048, 7));
  const std::string eboot = sim.WriteFile("EBoot.nb0", Pattern(512, 8));
  const std::vector<std::string> write = {"bootloader", "--nboot", nboot, "--eboot", eboot, "--baud", "9600",
                                          "--timeout", "300", "--repeats", "1", "--port"};
  auto on = [&](const std::string& ports) {
    std::vector<std::string> args = write;
    args.push_back(ports);
    return RunCli(Home, args);
  };

  TCliRun run = on("4");
  EXPECT_EQ(run.Code, 1) << run.Out << run.Err;
  ASSERT_GE(run.Lines.size(), 2u);
  EXPECT_EQ(run.Lines[run.Lines.size() - 2], kErased) << run.Out;
  EXPECT_NE(run.LastLine, kErased);
  {
    // The first erase is carried out but its answer is lost: nothing was answered past the
    // device check, and the boot ROM is erased all the same.
    TJobsSim lost({"--jtag", "6", "--fault", "6=drop:3"});
    run = RunCli(Home, {"bootloader", "--nboot", nboot, "--eboot", eboot, "--baud", "9600", "--timeout", "300",
                        "--repeats", "1", "--port", "6"});
    EXPECT_EQ(run.LastLine, "Нет связи") << run.Out;
    ASSERT_GE(run.Lines.size(), 2u);
    EXPECT_EQ(run.Lines[run.Lines.size() - 2], kErased) << run.Out;
  }

  run = on("5");
  EXPECT_EQ(run.Code, 1) << run.Out << run.Err;
  EXPECT_EQ(run.Out.find(kErased), std::string::npos) << run.Out;

  // Over several ports the line names its port, before the rows; the line went away with
  // the first run, so the bench is played again.
  TJobsSim again(bench);
  run = on("4,5");
  EXPECT_EQ(run.Code, 1) << run.Out << run.Err;
  EXPECT_NE(run.Out.find("COM4: " + kErased + "\nCOM4\tошибка\t"), std::string::npos) << run.Out;
  EXPECT_EQ(run.Out.find("COM5: " + kErased), std::string::npos) << run.Out;
}

TEST_F(CliJobsTest, PowerWritesTheFileAndSucceeds) {
  TJobsSim sim({"--power", "5"});
  const std::string image = sim.WriteFile("QvPwr.bin", Pattern(257, 5));
  TCliRun run = RunCli(Home, {"power", "--port", "5", "--file", image});
  EXPECT_EQ(run.Code, 0) << run.Out << run.Err;
  EXPECT_EQ(run.LastLine, "Запись выполнена успешно");
  EXPECT_EQ(sim.Frames(5).size(), 1u + 4u + 4u);  // the identifier, 4 blocks written, 4 read back
  run = RunCli(Home, {"power", "--port", "5", "--file", image, "--no-verify"});
  EXPECT_EQ(run.Code, 0) << run.Out << run.Err;
  EXPECT_EQ(sim.Frames(5).size(), 9u + 1u + 4u);
}

// The board is written; that the remembered choices could not be saved afterwards is a
// warning, not a failure of the run.
TEST_F(CliJobsTest, AWriteWithAReadOnlySettingsFolderSucceedsWithAWarning) {
  TJobsSim sim({"--power", "5"});
  const std::string image = sim.WriteFile("QvPwr.bin", Pattern(257, 6));
  TCliRun run = RunCliReadOnlyHome(Home, {"power", "--port", "5", "--file", image});
  EXPECT_EQ(run.Code, 0) << run.Out << run.Err;
  EXPECT_EQ(run.LastLine, "Запись выполнена успешно");
  EXPECT_EQ(sim.Frames(5).size(), 9u);  // the identifier, 4 blocks written and read back
  // Both files are named, each on a warning line of its own.
  EXPECT_EQ(run.Err.rfind("vorlink-cli: warning: Не удалось записать параметры: ", 0), 0u) << run.Err;
  EXPECT_NE(run.Err.find("\nvorlink-cli: warning: Не удалось записать файл " + Home + "/POSDevices.ini: "),
            std::string::npos)
      << run.Err;
  // And the run that the journal could not take.
  const std::string lost = "\nvorlink-cli: warning: В журнал " + Home + "/vorlink-journal.csv не внесено записей о запусках: 1 ";
  EXPECT_NE(run.Err.find(lost), std::string::npos) << run.Err;
  EXPECT_FALSE(std::filesystem::exists(Home + "/vorlink.ini"));

  // The journal alone out of reach (a folder in its place, as a file that another program
  // holds): the settings are saved, the lost record is said all the same.
  std::filesystem::create_directory(Home + "/vorlink-journal.csv");
  run = RunCli(Home, {"power", "--port", "5", "--file", image});
  EXPECT_EQ(run.Code, 0) << run.Out << run.Err;
  EXPECT_EQ(run.Err.rfind(lost.substr(1), 0), 0u) << run.Err;
  EXPECT_TRUE(std::filesystem::exists(Home + "/vorlink.ini"));
}

TEST_F(CliJobsTest, SearchPrintsOneLinePerPortAndExitsByWhatItFound) {
  TJobsSim sim({"--jtag", "2", "--baud", "2=2400", "--device-id", "2=ABC", "--silent", "3", "--held", "4"});
  TCliRun run = RunCli(Home, {"search", "jtag", "--timeout", "100", "--repeats", "1"});
  EXPECT_EQ(run.Code, 0) << run.Err;
  ASSERT_EQ(run.Lines.size(), 3u) << run.Out;
  EXPECT_EQ(run.Lines[0].rfind("COM2\t2400\tDevice ID: 0x00000ABCh; Версия: ", 0), 0u) << run.Lines[0];
  EXPECT_EQ(run.Lines[0].find('\r'), std::string::npos);
  EXPECT_EQ(run.Lines[1], "COM3\t115200\tне найдено");
  EXPECT_EQ(run.Lines[2], "COM4\t2400\tпорт недоступен");

  run = RunCli(Home, {"search", "jtag", "--ports", "3,4", "--timeout", "100", "--repeats", "1"});
  EXPECT_EQ(run.Code, 1);
  EXPECT_EQ(run.Out, "COM3\t115200\tне найдено\nCOM4\t2400\tпорт недоступен\n");
}

TEST_F(CliJobsTest, CtrlCStopsTheSearch) {
  TJobsSim sim({"--silent", "2", "--silent", "3"});
  int64_t signalled = 0;
  TCliRun run = RunCli(Home, {"search", "power", "--timeout", "5000", "--repeats", "1"}, [&](int pid) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    signalled = NowMs();
    kill(pid, SIGINT);
  });
  EXPECT_LT(NowMs() - signalled, 1000);
  EXPECT_EQ(run.Code, 130);
  EXPECT_EQ(run.Out, "COM2\t2400\tпоиск остановлен\nCOM3\t2400\tпоиск остановлен\n");
}

}  // namespace
