/*
 * Runs the wince command of vorlink-cli as a child process against one terminal on port 5 and
 * checks its exit code, its last output line and what the terminal was sent. TCliFixture supplies
 * the settings, the image and the PC's UDP port. In most of the runs that get as far as the menu,
 * TPtyConsole plays the terminal's menu, and where a load follows, its OnDownload hook has
 * TTftpPeer send the BOOTME that starts the transfer; one test uses the simulator instead. The
 * exit codes expected are 0 for success, 1 for a failed run, 2 for a bad option and 130 for
 * Ctrl-C.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/wait.h>

#include "../../unit/wince/SampleImage.h"
#include "PtyConsole.h"
#include "TftpPeer.h"
#include "CliProcess.h"
#include "support/FrameLog.h"
#include "support/LoopbackPort.h"
#include "support/ReadAll.h"
#include "support/SimProcess.h"
#include "support/TestEnv.h"

namespace {

// The home folder, image and port of one test. HomeFolder must stay declared before Home, which is
// initialised from its path.
struct TCliFixture {
  testenv::TTempFolder HomeFolder{"vorlink-wince-home-"};
  std::string Home = HomeFolder.Path;
  std::string ImageFile;
  uint16_t PcPort = testsupport::FreeLoopbackUdpPort();

  TCliFixture() {
    // [SysParams] is the last and only section here, so a test that appends a bare key adds it to
    // that section, and one that needs another section must append its header first.
    std::ofstream(Home + "/vorlink.ini") << "[SysParams]\r\nPauseBeforeLoad=50\r\nBlockTimeout=2000\r\n"
                                            "MaxRepeatCount=3\r\nWaitBootMeTimeout=2000\r\nMenuTimeout=2000\r\n"
                                            "MenuLineTimeout=2000\r\nFormatFlashTimeout=5000\r\n";
    ImageFile = Home + "/NK.bin";
    std::ofstream(ImageFile, std::ios::binary) << sample::Image(100000);
  }
  // No VORLINK_COM_DIR here, unlike the bench's Env; the child otherwise keeps the environment
  // this process has when it forks.
  std::vector<std::pair<std::string, std::string>> Env() const {
    return {{"VORLINK_HOME", Home}, {"VORLINK_NET_PORT", std::to_string(PcPort)}};
  }
  // Serial number, address and format are left to each test's extra options, which go last.
  std::vector<std::string> Args(std::vector<std::string> extra) const {
    std::vector<std::string> a{"wince", "--port", "5", "--model", "7", "--image", ImageFile, "--menu-wait", "5000"};
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  }
};

}  // namespace

TEST(WinceCli, WholeUpdateEndsWithTheLoadsMessage) {
  TCliFixture f;
  TTftpPeer peer({});
  // The hook refers to console inside console's own initialiser, which works because it runs only
  // later, on the download. The BOOTME has to carry this console's MAC, since the waiter passes
  // over other terminals' announcements.
  TPtyConsole console(5, {.OnDownload = [&] { peer.SendBootMe(f.PcPort, console.Terminal().Mac); }});
  TCliProcess cli(f.Args({"--serial", "321", "--ip", "192.168.10.20", "--mask", "255.255.255.0", "--format", "full"}),
                  f.Env());
  // Wait also joins the thread that reads the output, so after it returns an exit code Output and
  // LastLine see the whole text.
  EXPECT_EQ(cli.Wait(30000), 0) << cli.Output();
  peer.Join();
  EXPECT_EQ(cli.LastLine(), "Операция успешно завершена");
  std::string out = cli.Output();
  EXPECT_NE(out.find("Устройство готово"), std::string::npos) << out;
  EXPECT_NE(out.find("Форматирование завершено"), std::string::npos) << out;
  // Before the format: Ctrl-C would end the wait, not the terminal's format.
  const size_t warning = out.find("\nВнимание! Ctrl-C прервет ожидание, но не остановит процесс форматирования\n");
  EXPECT_NE(warning, std::string::npos) << out;
  // A missing format message would give npos and let this comparison pass, which is why its
  // presence is checked separately above.
  EXPECT_LT(warning, out.find("Форматирование завершено")) << out;
  EXPECT_NE(out.find("блок "), std::string::npos) << out;
  EXPECT_EQ(console.Terminal().Ip, "192.168.10.20");
  EXPECT_FALSE(console.Terminal().Dhcp);
  sample::ExpectChecksumsValid(peer.Received);
  std::string stamp = sample::StampOf(peer.Received);
  ASSERT_EQ(stamp.size(), 8u);
  // The serial is stored low byte first: 321 is 0x0141, so the bytes are 0x41 and 0x01, and 65 | 1
  // << 8 gives 321. The casts keep a byte above 0x7F from turning negative.
  EXPECT_EQ(static_cast<uint8_t>(stamp[0]) | static_cast<uint8_t>(stamp[1]) << 8, 321);
}

TEST(WinceCli, ASettingTheMenuRefusesIsTheLastLine) {
  TCliFixture f;
  TPtyConsole console(5, {.IgnoredKeys = {'3'}});
  TCliProcess cli(f.Args({"--serial", "1", "--ip", "10.0.0.2", "--mask", "255.0.0.0"}), f.Env());
  EXPECT_EQ(cli.Wait(20000), 1) << cli.Output();
  EXPECT_EQ(cli.LastLine(), "Не удалось установить параметр DHCP enabled");
}

// A menu step waiting for a prompt that never comes, with a minute's time-out: Ctrl-C ends
// it within a second, as it ends the jobs.
TEST(WinceCli, CtrlCDuringAMenuStepStopsAtOnce) {
  TCliFixture f;
  // Opened without append, so this replaces the fixture's settings; its 2 s menu time-outs would
  // otherwise compete with Ctrl-C to end the step.
  std::ofstream(f.Home + "/vorlink.ini") << "[SysParams]\r\nMenuTimeout=60000\r\nMenuLineTimeout=60000\r\n";
  TPtyConsole console(5, {.NoValuePrompt = true});
  TCliProcess cli(f.Args({"--serial", "1", "--ip", "10.0.0.2", "--mask", "255.0.0.0"}), f.Env());
  ASSERT_TRUE(cli.WaitFor("Устройство готово", 20000)) << cli.Output();
  // Gives the run time to get from the ready message into the step that waits for the prompt.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto start = std::chrono::steady_clock::now();
  cli.Signal(SIGINT);
  // 130 is 128 + SIGINT (2). Wait reports the same number for a process killed by the signal, so
  // the last line is what shows an orderly stop.
  EXPECT_EQ(cli.Wait(5000), 130) << cli.Output();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  EXPECT_EQ(cli.LastLine(), "Операция отменена");
}

TEST(WinceCli, CtrlCDuringTheTransferStopsLikeTheStopButton) {
  TCliFixture f;
  TTftpPeer peer({.SilenceFromBlock = 20});
  TPtyConsole console(5, {.OnDownload = [&] { peer.SendBootMe(f.PcPort, console.Terminal().Mac); }});
  TCliProcess cli(f.Args({"--serial", "1", "--dhcp", "--format", "none"}), f.Env());
  // The slash ends the block number, so block 190 would not match.
  ASSERT_TRUE(cli.WaitFor("блок 19/", 20000)) << cli.Output();
  cli.Signal(SIGINT);
  EXPECT_EQ(cli.Wait(5000), 130) << cli.Output();
  EXPECT_EQ(cli.LastLine(), "Операция прервана тользователем");
  EXPECT_FALSE(peer.EndOfImage);
  EXPECT_EQ(cli.Output().find("Внимание!"), std::string::npos) << "no format, no warning";
}

// Against vorlink-sim, which logs each menu selection its console takes: a damaged or
// missing image ends the run before the first menu command, with --format full too; the
// made image then goes the whole way (formatted with "F" and "9", loaded after "X").
TEST(WinceCli, ADamagedImageIsRefusedBeforeTheTerminalIsTouched) {
  TCliFixture f;
  testsupport::TFrameLog log;
  SimProcess sim(log.Args({"--eboot", "5", "--eboot-boot", "open", "--bootme-port", std::to_string(f.PcPort),
                           "--tftp-port", "0", "--model", "7", "--boot-delay", "1", "--llformat-ms", "100",
                           "--format-ms", "300"}));
  // Has to come before the first TCliProcess, because f.Env() does not say where the simulated
  // port is.
  sim.ExportComDir();
  const std::string images = sim.TempFile("images");
  std::string made;
  ASSERT_EQ(SimProcess::MakeImages(images, &made), 0) << made;
  const std::string nk = testfile::ReadAll(images + "/NK.bin");
  const std::string damaged = f.Home + "/damaged.bin", missing = f.Home + "/missing/NK.bin";
  // Half the file ends inside a record, hence the message about a record below; only its start is
  // compared, as the rest depends on the image's layout.
  std::ofstream(damaged, std::ios::binary) << nk.substr(0, nk.size() / 2);
  auto args = [&](const std::string& image) {
    return std::vector<std::string>{"wince", "--port", "5", "--model", "7", "--image", image, "--serial", "321", "--ip",
                                    "127.0.0.1", "--mask", "255.0.0.0", "--format", "full", "--menu-wait", "10000"};
  };
  for (const std::string& image : {damaged, missing}) {
    TCliProcess cli(args(image), f.Env());
    EXPECT_EQ(cli.Wait(10000), 1) << cli.Output();
    if (image == damaged)
      EXPECT_EQ(cli.LastLine().rfind("Файл поврежден. Запись ", 0), 0u) << cli.Output();
    else
      EXPECT_EQ(cli.LastLine(), "Файл не найден, " + missing);
    EXPECT_EQ(cli.Output().find("Порт COM5"), std::string::npos) << "the port was not even opened";
  }
  // Checked before the good run, whose keys go into the same log.
  EXPECT_EQ(log.MenuKeys(5), "");

  TCliProcess cli(args(images + "/NK.bin"), f.Env());
  EXPECT_EQ(cli.Wait(30000), 0) << cli.Output();
  EXPECT_EQ(cli.LastLine(), "Операция успешно завершена");
  const std::string keys = log.MenuKeys(5);
  // Only the presence of the keys is checked, not their order.
  for (char key : {'F', '9', 'X'}) EXPECT_NE(keys.find(key), std::string::npos) << keys;
  EXPECT_TRUE(sim.WaitForLine("IMAGE OK", 5000));
}

// The address and mask the settings hold (a hand-edited file, a field the wizard saved half
// typed) reach the console only as four numbers 0..255, as the IP address page lets them:
// anything else ends the run before the port is opened.
TEST(WinceCli, TheSettingsAddressIsCheckedBeforeTheTerminalIsTouched) {
  // Each case leaves the refused value to the settings: the third gives --ip, so the mask still
  // comes from the file.
  const struct {
    const char* Settings;
    std::vector<std::string> Options;
    const char* Refused;
  } cases[] = {
      {"IPAddress=300.1.1.1\r\nDHCPEnabled=0\r\n", {}, "IPAddress: \"300.1.1.1\""},
      {"IPAddress=10.0.0.\r\nDHCPEnabled=0\r\n", {"--mask", "255.0.0.0"}, "IPAddress: \"10.0.0.\""},
      {"SubnetMask=255.255.0\r\n", {"--ip", "10.0.0.2"}, "SubnetMask: \"255.255.0\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Settings);
    TCliFixture f;
    std::ofstream(f.Home + "/vorlink.ini", std::ios::app) << "[AppParams]\r\n" << c.Settings;
    std::vector<std::string> extra{"--serial", "1"};
    extra.insert(extra.end(), c.Options.begin(), c.Options.end());
    TCliProcess cli(f.Args(extra), f.Env());
    EXPECT_EQ(cli.Wait(10000), 1) << cli.Output();
    EXPECT_NE(cli.Output().find(std::string("Недопустимое значение параметра ") + c.Refused), std::string::npos)
        << cli.Output();
    EXPECT_EQ(cli.Output().find("COM5"), std::string::npos) << "the port was not even opened";
  }
}

// The block size asked for comes from --blksize, else the setting TftpBlockSize; the
// terminal's option acknowledgement decides (this one grants at most 1468).
TEST(WinceCli, TheBlockSizeAskedForIsTheOptionsOrTheSettingsAndTheTerminalDecides) {
  struct Case {
    const char* Setting;  // TftpBlockSize in the file, or nullptr
    std::vector<std::string> Option;
    int Asked, Used;
  };
  // The first three sizes are under the terminal's 1468 and are used as asked; 65464 is cut down
  // to 1468.
  const Case cases[] = {
      {nullptr, {}, 512, 512},
      {"1024", {}, 1024, 1024},
      {"1024", {"--blksize", "256"}, 256, 256},
      {nullptr, {"--blksize", "65464"}, 65464, 1468},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Asked);
    TCliFixture f;
    // No section header is needed: the fixture's file ends inside [SysParams].
    if (c.Setting) std::ofstream(f.Home + "/vorlink.ini", std::ios::app) << "TftpBlockSize=" << c.Setting << "\r\n";
    TTftpPeer peer({});
    TPtyConsole console(5, {.OnDownload = [&] { peer.SendBootMe(f.PcPort, console.Terminal().Mac); }});
    std::vector<std::string> extra{"--serial", "1", "--dhcp", "--format", "none"};
    extra.insert(extra.end(), c.Option.begin(), c.Option.end());
    TCliProcess cli(f.Args(extra), f.Env());
    EXPECT_EQ(cli.Wait(30000), 0) << cli.Output();
    peer.Join();
    // The explicit length 8 keeps the NUL after the seven letters of blksize. The NUL after the
    // number makes the match exact, so 512 is not found in 5120.
    EXPECT_NE(peer.Request.find(std::string("blksize\0", 8) + std::to_string(c.Asked) + '\0'), std::string::npos);
    EXPECT_EQ(peer.BlockSize, c.Used);
    sample::ExpectChecksumsValid(peer.Received);
  }
  // 7 and 65465 lie just outside the 8 to 65464 that TFTP allows. A bad option ends the run with 2
  // before a terminal is needed, so no console or peer is set up.
  for (const char* refused : {"7", "65465", "x"}) {
    TCliFixture f;
    TCliProcess cli(f.Args({"--serial", "1", "--dhcp", "--blksize", refused}), f.Env());
    EXPECT_EQ(cli.Wait(10000), 2) << cli.Output();
    EXPECT_NE(cli.Output().find("--blksize"), std::string::npos) << cli.Output();
  }
}
