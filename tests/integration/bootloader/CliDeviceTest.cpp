// vorlink-cli ports, check, set-baud and read as processes, against vorlink-sim.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "bootloader/JTAGDevice.h"
#include "integration/bootloader/SimDevice.h"
#include "support/CliRun.h"
#include "support/ReadAll.h"

namespace {

using TRun = clirun::TCliRun;
using testfile::ReadAll;

// Fixture that runs the command-line program as a separate process for each Run. Nothing stays in
// memory between two runs, so a port, speed or setting that a later run knows has come through the
// files in Home, which is new for each test. The simulated devices belong to the test's TSim
// instead and keep their speed and flash from run to run. TSim has to be created before Run, which
// relies on the COM folder it exports.
class CliDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char tmpl[] = "/tmp/vorlink-cli-dev-XXXXXX";
    Home = mkdtemp(tmpl);
  }
  void TearDown() override { std::filesystem::remove_all(Home); }

  // Runs vorlink-cli with VORLINK_HOME in a private folder (and the COM folder the
  // simulator exported); SIGINT after interruptAfterMs when that is not negative.
  TRun Run(const std::vector<std::string>& args, int interruptAfterMs = -1) {
    return clirun::RunCli(VORLINK_CLI_PATH, Home, args, [&](int pid) {
      // The default of -1 lets the process run to its own end.
      if (interruptAfterMs < 0) return;
      // The wait lets the process get as far as the device call before the signal arrives.
      std::this_thread::sleep_for(std::chrono::milliseconds(interruptAfterMs));
      kill(pid, SIGINT);
    });
  }

  std::string Home;
};

TEST_F(CliDeviceTest, PortsAreListedByNumber) {
  simtest::TSim sim({"--jtag", "10", "--power", "2", "--silent", "33"});
  TRun run = Run({"ports"});
  EXPECT_EQ(run.Code, 0);
  // Sorted as text, COM10 would come before COM2. The silent port is listed too: listing does not
  // depend on an answer.
  EXPECT_EQ(run.Out, "COM2\nCOM10\nCOM33\n");
}

TEST_F(CliDeviceTest, CheckDescribesWhatAnswersOrWordsTheFailure) {
  simtest::TSim sim({"--jtag", "3", "--device-id", "3=C0FFEE", "--power", "5", "--held", "6",
                     "--jtag", "7", "--fault", "7=result:0x33:8"});
  // Speeds from the settings: 9600 for the boot ROM, 38400 for the power board.
  TRun run = Run({"check", "jtag", "--port", "3", "--timeout", "500"});
  EXPECT_EQ(run.Code, 0) << run.Out << run.Err;
  // rfind with position 0 tests for a prefix: C0FFEE is padded to eight digits, and the version
  // text after it is left open.
  EXPECT_EQ(run.LastLine.rfind("Device ID: 0x00C0FFEEh; Версия: ", 0), 0u) << run.LastLine;
  EXPECT_EQ(run.LastLine.find('\r'), std::string::npos);

  run = Run({"check", "power", "--port", "5", "--timeout", "500"});
  EXPECT_EQ(run.Code, 0) << run.Out << run.Err;
  EXPECT_EQ(run.LastLine, "связь есть");

  // A wrong speed looks like silence, while a result code from the device proves the link and is
  // worded as such. Port 33 is refused for its number, although the ports command lists a COM33.
  const struct {
    std::vector<std::string> Args;
    const char* Text;
  } failures[] = {
      {{"check", "jtag", "--port", "3", "--baud", "19200"}, "Нет связи"},
      {{"check", "power", "--port", "5", "--baud", "9600"}, "Нет связи"},
      {{"check", "jtag", "--port", "6"}, "Порт недоступен"},
      {{"check", "jtag", "--port", "7"}, "Связь есть. Ошибка: 8, Неизвестная команда"},
      // each device on the other's check: the board has no identifier, the boot ROM is no board
      {{"check", "jtag", "--port", "5", "--baud", "38400"},
       "Связь есть. Ошибка: 3, Команда не поддерживается в данной реализации КУ ТРК"},
      {{"check", "power", "--port", "3", "--baud", "9600"}, "загрузчик терминала, не плата питания"},
      {{"check", "jtag", "--port", "33"}, "Неверный номер COM порта"},
      {{"check", "jtag", "--port", "3", "--baud", "14400"}, "Скорость 14400 не поддерживается"},
  };
  for (const auto& f : failures) {
    std::vector<std::string> args = f.Args;
    // Two attempts of 200 ms keep the rows that get no answer down to about 0.4 s each.
    for (const char* extra : {"--timeout", "200", "--repeats", "2"}) args.push_back(extra);
    run = Run(args);
    EXPECT_EQ(run.Code, 1) << f.Text;
    EXPECT_EQ(run.LastLine, f.Text);
  }
}

TEST_F(CliDeviceTest, SetBaudMovesDeviceAndHostToTheNewSpeed) {
  simtest::TSim sim({"--jtag", "3", "--power", "5"});
  TRun run = Run({"set-baud", "jtag", "--port", "3", "--baud", "9600", "--to", "57600"});
  EXPECT_EQ(run.Code, 0) << run.Out << run.Err;
  EXPECT_EQ(run.LastLine, "Скорость установлена");
  // A new process naming 57600 gets an answer only if the device itself has changed speed.
  run = Run({"check", "jtag", "--port", "3", "--baud", "57600"});
  EXPECT_EQ(run.Code, 0) << run.Out << run.Err;
  // The port and the new speed are the saved ones now.
  run = Run({"check", "jtag"});
  EXPECT_EQ(run.Code, 0) << run.Out << run.Err;
  // The old speed must now find nothing, which rules out a device that never moved.
  run = Run({"check", "jtag", "--port", "3", "--baud", "9600", "--timeout", "200"});
  EXPECT_EQ(run.LastLine, "Нет связи");

  run = Run({"set-baud", "power", "--port", "5", "--baud", "38400", "--to", "115200"});
  EXPECT_EQ(run.LastLine, "Скорость установлена");
  run = Run({"check", "power"});
  EXPECT_EQ(run.LastLine, "связь есть");

  // 14400 is refused with code 1, as a failed operation, unlike the usage mistakes that give 2.
  run = Run({"set-baud", "power", "--port", "5", "--baud", "115200", "--to", "14400"});
  EXPECT_EQ(run.Code, 1);
  EXPECT_EQ(run.LastLine, "Скорость 14400 не поддерживается");
}

// Blocks 2 and 3 are written directly and then read back by the program along with block 4, which
// was only erased.
TEST_F(CliDeviceTest, ReadWritesTheBlocksToAFile) {
  simtest::TSim sim({"--jtag", "3"});
  // Two blocks of 128 bytes holding each byte value once, so zero bytes and line ends must survive
  // the way into the file.
  std::string data(256, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i);
  {
    // The inner scope ends this device object before the program needs the same port; a port held
    // elsewhere cannot be opened.
    TJTAGDevice device;
    device.SetPortNumber(3);
    device.SetTimeout(500);
    device.EraseBlock(0);
    device.WriteBlock(2, data.substr(0, 128));
    device.WriteBlock(3, data.substr(128));
  }
  std::string file = Home + "/blocks.bin";
  TRun run = Run({"read", "jtag", "--port", "3", "--block", "2", "--count", "3", "--out", file});
  EXPECT_EQ(run.Code, 0) << run.Out << run.Err;
  // Blocks 2 to 4 make 384 bytes: the 256 written and 128 of 0xFF from the erased block.
  EXPECT_EQ(ReadAll(file), data + std::string(128, '\xFF'));

  // The first block, 65535, is still valid; it is the second, 65536, that goes too far.
  run = Run({"read", "jtag", "--port", "3", "--block", "65535", "--count", "2", "--out", file});
  EXPECT_EQ(run.Code, 2);  // past the last block number: a usage mistake

  // A file that cannot be written is named, the blocks read or not.
  const std::string nowhere = Home + "/no-such-folder/blocks.bin";
  run = Run({"read", "jtag", "--port", "3", "--block", "2", "--count", "1", "--out", nowhere});
  EXPECT_EQ(run.Code, 1);
  // Only the start is compared, because the reason after the colon comes from the system.
  EXPECT_EQ(run.LastLine.rfind("Не удалось записать файл " + nowhere + ": ", 0), 0u) << run.LastLine;
}

// check waits as the connection page's check does: JSearchTimeout, not JTimeout.
TEST_F(CliDeviceTest, CheckWaitsTheSearchTimeOut) {
  simtest::TSim sim({"--silent", "4"});
  ASSERT_EQ(Run({"settings", "set", "JSearchTimeout", "300"}).Code, 0);
  ASSERT_EQ(Run({"settings", "set", "JTimeout", "8000"}).Code, 0);
  TRun run = Run({"check", "jtag", "--port", "4", "--repeats", "2"});
  EXPECT_EQ(run.LastLine, "Нет связи");
  // Two attempts of 300 ms give at least 600 ms. The upper bound of 2100 ms leaves room for
  // starting the process, yet lies far below the 16 s that two waits of JTimeout would take.
  EXPECT_GE(run.Ms, 2 * 300);
  EXPECT_LT(run.Ms, 2 * 300 + 1500);
}

// set-baud waits as the connection page's rate change does: JSearchTimeout, unless --timeout
// says otherwise.
TEST_F(CliDeviceTest, SetBaudWaitsTheSearchTimeOut) {
  // Every answer a second late: within JSearchTimeout, past JTimeout.
  simtest::TSim sim({"--jtag", "3", "--fault", "3=delay:1000", "--jtag", "4", "--fault", "4=delay:1000"});
  ASSERT_EQ(Run({"settings", "set", "JSearchTimeout", "5000"}).Code, 0);
  ASSERT_EQ(Run({"settings", "set", "JTimeout", "300"}).Code, 0);
  // With a single attempt no retry can hide a wait that was too short.
  TRun run = Run({"set-baud", "jtag", "--port", "3", "--baud", "9600", "--to", "19200", "--repeats", "1"});
  EXPECT_EQ(run.Code, 0) << run.Out << run.Err;
  EXPECT_EQ(run.LastLine, "Скорость установлена");
  // Uses the second device, since the first one is at 19200 by now and would not answer at 9600.
  run = Run({"set-baud", "jtag", "--port", "4", "--baud", "9600", "--to", "19200", "--repeats", "1", "--timeout", "300"});
  EXPECT_EQ(run.Code, 1);
  EXPECT_EQ(run.LastLine, "Нет связи");
}

TEST_F(CliDeviceTest, CtrlCCancelsTheDeviceCallAndExitsPromptly) {
  // Two kinds of waiting: port 4 never answers, port 3 would answer only after 5 s.
  simtest::TSim sim({"--silent", "4", "--jtag", "3", "--fault", "3=delay:5000"});
  for (const char* port : {"4", "3"}) {
    TRun run = Run({"check", "jtag", "--port", port, "--timeout", "10000"}, 300);
    // 130 is 128 plus 2, the number of SIGINT, as shells report it.
    EXPECT_EQ(run.Code, 130) << port << run.Out << run.Err;
    EXPECT_EQ(run.LastLine, "Операция отменена");
    EXPECT_LT(run.Ms, 1000) << port;
  }
  std::string file = Home + "/never.bin";
  TRun run = Run({"read", "jtag", "--port", "4", "--block", "0", "--count", "100", "--out", file,
                  "--timeout", "10000"},
                 300);
  EXPECT_EQ(run.Code, 130);
  EXPECT_LT(run.Ms, 1000);
  // A cancelled read must not leave a file behind, not even an empty one.
  EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
