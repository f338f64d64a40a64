// vorlink-cli.exe and the Win32 serial port under wine, against vorlink-sim running on
// this machine: the simulator's pseudo-terminals become COM links of the wine prefix, its
// BOOTME and TFTP run on loopback. Only the ports a test maps exist in the prefix.
#include <gtest/gtest.h>

#include "support/LoopbackPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <thread>

#include "Wine.h"
#include "core/Cp1251.h"
#include "support/ReadAll.h"
#include "support/SimProcess.h"
#include "support/TestEnv.h"

namespace {

using Clock = std::chrono::steady_clock;
using testfile::ReadAll;

void WriteAll(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

// Bytes that differ from block to block and from 0xFF.
std::string Pattern(size_t length, int seed) {
  std::string data(length, '\0');
  for (size_t i = 0; i < length; ++i) data[i] = static_cast<char>((i * 7 + seed * 31 + i / 128) % 251);
  return data;
}

class WineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!wine::Available()) GTEST_SKIP() << "run by the windows preset's ctest (scripts/test-windows)";
    HomeFolder.emplace("vorlink-wine-home-");
    Home = HomeFolder->Path;
  }
  // vorlink-cli.exe with VORLINK_HOME in the private folder.
  wine::TRun Cli(const std::vector<std::string>& args, const std::function<void(int)>& during = nullptr,
                 std::vector<std::pair<std::string, std::string>> env = {}) {
    env.push_back({"VORLINK_HOME", wine::WindowsPath(Home)});
    return wine::Run(wine::Env("VORLINK_WINDOWS_CLI"), args, env, during);
  }
  std::optional<testenv::TTempFolder> HomeFolder;
  std::string Home;
};

using WineCli = WineTest;
using WineSerial = WineTest;

TEST_F(WineCli, TheVersionComesFromTheResource) {
  // GetFileVersion reads the version resource on Windows; the build put the project's
  // version there.
  wine::TRun run = Cli({"version"});
  EXPECT_EQ(run.Code, 0) << run.Err;
  // stdout is in text mode on Windows: its lines end in CR LF.
  EXPECT_EQ(run.Out, "Vorlink v" VORLINK_PROJECT_VERSION "\r\n");
}

TEST_F(WineCli, PortsAreTheRegistrysListByNumberAndNoneOfTheMachines) {
  SimProcess sim({"--silent", "10", "--silent", "2", "--silent", "3"});
  wine::TComLinks links(sim, {10, 2, 3}, true);
  wine::TRun run = Cli({"ports"});
  EXPECT_EQ(run.Code, 0) << run.Err;
  EXPECT_EQ(run.Lines, (std::vector<std::string>{"COM2", "COM3", "COM10"}));
}

TEST_F(WineCli, CheckTalksToBothDevicesAndWordsTheFailures) {
  SimProcess sim({"--jtag", "3", "--power", "4", "--silent", "5"});
  wine::TComLinks links(sim, {3, 4, 5});
  wine::TRun run = Cli({"check", "jtag", "--port", "3"});
  EXPECT_EQ(run.Code, 0) << run.Out << run.Err;
  EXPECT_EQ(run.LastLine.rfind("Device ID: 0x", 0), 0u) << run.Out;
  EXPECT_NE(run.LastLine.find("JTAG MODE"), std::string::npos) << run.Out;

  run = Cli({"check", "power", "--port", "4"});
  EXPECT_EQ(run.Code, 0) << run.Out << run.Err;
  EXPECT_EQ(run.LastLine, "связь есть");

  auto start = Clock::now();
  run = Cli({"check", "jtag", "--port", "5", "--timeout", "300", "--repeats", "2"});
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  EXPECT_EQ(run.Code, 1);
  EXPECT_EQ(run.LastLine, "Нет связи");
  EXPECT_GE(ms, 600);  // two attempts of 300 ms

  // No link in the prefix: the port does not exist.
  run = Cli({"check", "jtag", "--port", "9"});
  EXPECT_EQ(run.Code, 1);
  EXPECT_EQ(run.LastLine, "Порт недоступен");
}

TEST_F(WineCli, SearchOpensEveryListedPortAtOnceAndFindsTheDevice) {
  SimProcess sim({"--jtag", "2", "--baud", "2=2400", "--silent", "3", "--held", "4"});
  wine::TComLinks links(sim, {2, 3, 4}, true);
  wine::TRun run = Cli({"search", "jtag", "--timeout", "100", "--repeats", "1"});
  EXPECT_EQ(run.Code, 0) << run.Out << run.Err;
  ASSERT_EQ(run.Lines.size(), 3u) << run.Out;
  EXPECT_EQ(run.Lines[0].rfind("COM2\t2400\tDevice ID: 0x", 0), 0u) << run.Lines[0];
  EXPECT_EQ(run.Lines[1], "COM3\t115200\tне найдено");
  // The simulator holds COM4 with flock, which Windows programs under wine do not see:
  // wine opens it, where Windows would answer "порт недоступен" for a port another
  // program holds.
  EXPECT_EQ(run.Lines[2], "COM4\t115200\tне найдено");
}

TEST_F(WineCli, BootloaderWritesBothImagesIntoTheFlash) {
  const std::string flash = Home + "/flash4.bin";
  SimProcess sim({"--jtag", "4", "--baud", "4=57600", "--flash-out", "4=" + flash});
  wine::TComLinks links(sim, {4});
  // A Cyrillic folder: the argument and the file names go through the wide calls.
  const std::string folder = Home + "/Образы C7";
  std::filesystem::create_directory(folder);
  const std::string nboot = Pattern(700, 1), eboot = Pattern(1000, 2);
  WriteAll(folder + "/NBoot.bin", nboot);
  WriteAll(folder + "/EBoot.nb0", eboot);
  wine::TRun run = Cli({"bootloader", "--port", "4", "--baud", "57600", "--model", "7", "--folder",
                        wine::WindowsPath(folder)});
  EXPECT_EQ(run.Code, 0) << run.Out << run.Err;
  EXPECT_EQ(run.LastLine, "Запись выполнена успешно");
  ASSERT_EQ(sim.Stop(), 0);
  const std::string written = ReadAll(flash);
  ASSERT_GE(written.size(), 0x8000u + eboot.size());
  EXPECT_EQ(written.substr(0, nboot.size()), nboot);
  EXPECT_EQ(written.substr(0x8000, eboot.size()), eboot);
}

TEST_F(WineCli, PowerWritesTheFirmwareIntoTheFlash) {
  const std::string flash = Home + "/flash5.bin";
  SimProcess sim({"--power", "5", "--flash-out", "5=" + flash});
  wine::TComLinks links(sim, {5});
  const std::string image = Pattern(1000, 3);
  WriteAll(Home + "/QvPwr.bin", image);
  wine::TRun run = Cli({"power", "--port", "5", "--file", wine::WindowsPath(Home + "/QvPwr.bin")});
  EXPECT_EQ(run.Code, 0) << run.Out << run.Err;
  EXPECT_EQ(run.LastLine, "Запись выполнена успешно");
  ASSERT_EQ(sim.Stop(), 0);
  EXPECT_EQ(ReadAll(flash).substr(0, image.size()), image);
}

TEST_F(WineCli, CtrlCStopsTheWriteLikeTheStopButton) {
  // The fourth answer never comes; the time-out is far longer than the stop may take.
  SimProcess sim({"--jtag", "4", "--fault", "4=silence:4"});
  wine::TComLinks links(sim, {4});
  WriteAll(Home + "/NBoot.bin", Pattern(512, 4));
  WriteAll(Home + "/EBoot.nb0", Pattern(512, 5));
  Clock::time_point signalled;
  wine::TRun run = Cli({"bootloader", "--port", "4", "--nboot", wine::WindowsPath(Home + "/NBoot.bin"), "--eboot",
                        wine::WindowsPath(Home + "/EBoot.nb0"), "--timeout", "20000", "--repeats", "1"},
                       [&](int pid) {
                         std::this_thread::sleep_for(std::chrono::milliseconds(2000));
                         signalled = Clock::now();
                         kill(pid, SIGINT);
                       });
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - signalled).count();
  // wine turns SIGINT into the console's Ctrl-C event.
  EXPECT_EQ(run.Code, 130) << run.Out << run.Err;
  EXPECT_EQ(run.LastLine, "Операция отменена");
  EXPECT_LT(ms, 3000);
}

TEST_F(WineSerial, TheWin32PortAgainstTheSimulator) {
  SimProcess sim({"--silent", "5", "--jtag", "6", "--eboot", "7"});
  wine::TComLinks links(sim, {5, 6, 7});
  wine::TRun run = wine::Run(wine::Env("VORLINK_WINDOWS_SERIAL_TEST"), {},
                             {{"VORLINK_WINE_SILENT", "5"}, {"VORLINK_WINE_JTAG", "6"}, {"VORLINK_WINE_EBOOT", "7"}});
  EXPECT_EQ(run.Code, 0) << run.Out << run.Err;
  EXPECT_NE(run.Out.find("[  PASSED  ]"), std::string::npos) << run.Out;
  EXPECT_EQ(run.Out.find("[  SKIPPED ]"), std::string::npos) << run.Out;
}

// The console's lines come at the wire's pace (--pace): the menu after each key arrives in
// pieces, the last of them well after the reader has taken the ones before.
class WineWince : public WineTest, public ::testing::WithParamInterface<bool> {};

TEST_P(WineWince, TheImageGoesOverLoopbackAndTheArpStepShowsWhatWineAnswered) {
  const uint16_t pcPort = testsupport::FreeLoopbackUdpPort();  // below the ephemeral range
  std::vector<std::string> simArgs{"--eboot", "6", "--bootme-port", std::to_string(pcPort), "--tftp-port", "0",
                                   "--model", "7", "--boot-delay", "1", "--llformat-ms", "100", "--format-ms", "400"};
  if (GetParam()) simArgs.push_back("--pace");
  SimProcess sim(simArgs);
  wine::TComLinks links(sim, {6});
  const std::string images = Home + "/images";
  std::string made;
  ASSERT_EQ(SimProcess::MakeImages(images, &made), 0) << made;
  const std::string log = Home + "/vorlink.log";
  WriteAll(Home + "/vorlink.ini", "[SysParams]\r\nEnableLog=1\r\nLogFileName=" + wine::WindowsPath(log) +
                                      "\r\nPauseBeforeLoad=100\r\nBlockTimeout=2000\r\nMaxRepeatCount=5\r\n"
                                      "WaitBootMeTimeout=2000\r\nMenuTimeout=3000\r\nMenuLineTimeout=2000\r\n"
                                      "FormatFlashTimeout=5000\r\n");
  wine::TRun run = Cli({"wince", "--port", "6", "--model", "7", "--image", wine::WindowsPath(images + "/NK.bin"),
                        "--serial", "4660", "--ip", "127.0.0.1", "--mask", "255.0.0.0", "--format", "low",
                        "--menu-wait", "15000"},
                       nullptr, {{"VORLINK_NET_PORT", std::to_string(pcPort)}});
  EXPECT_EQ(run.Code, 0) << run.Out << run.Err;
  EXPECT_EQ(run.LastLine, "Операция успешно завершена") << run.Out;
  std::string line;
  ASSERT_TRUE(sim.WaitForLine("IMAGE ", 5000, &line));
  EXPECT_EQ(line.rfind("IMAGE OK ", 0), 0u) << line;
  EXPECT_NE(line.find("serial=4660 model=7"), std::string::npos) << line;

  // The static ARP entry for the terminal. Windows takes the loopback adapter as the best
  // towards 127.0.0.1, which GetAdaptersInfo does not list: nothing is written. wine names
  // the adapter of its default route instead, and its CreateIpNetEntry answers success
  // without touching the table; the log shows which way it went.
  const std::string text = Cp1251ToUtf8(ReadAll(log));
  std::string arp;
  std::istringstream lines(text);
  for (std::string l; std::getline(lines, l);)
    if (l.find("ArpEntry") != std::string::npos || l.find("Выбран адаптер") != std::string::npos) arp += l + "\n";
  std::cout << "ARP step under wine:\n" << (arp.empty() ? "(no adapter chosen, nothing written)\n" : arp);
  EXPECT_EQ(text.find("Ошибка добавления ARP записи"), std::string::npos) << "the system refused the entry";
}

INSTANTIATE_TEST_SUITE_P(Console, WineWince, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Paced" : "AtOnce"; });

}  // namespace
