// vorlink-cli ports, check, set-baud and read as processes, against vorlink-sim.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "bootloader/JTAGDevice.h"
#include "integration/bootloader/SimDevice.h"

namespace {

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

struct TRun {
  int Code = -1;
  std::string Out, Err, LastLine;
  int64_t Ms = 0;
};

class CliDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vorlink-cli-dev-XXXXXX";
    Home = mkdtemp(tmpl);
  }
  void TearDown() override { std::filesystem::remove_all(Home); }

  // Runs vorlink-cli with VORLINK_HOME in a private folder (and the COM folder the
  // simulator exported); SIGINT after interruptAfterMs when that is not negative.
  TRun Run(std::vector<std::string> args, int interruptAfterMs = -1) {
    std::string out = Home + "/.out", err = Home + "/.err";
    int64_t start = NowMs();
    pid_t pid = fork();
    if (pid == 0) {
      setenv("VORLINK_HOME", Home.c_str(), 1);
      int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(o, 1);
      dup2(e, 2);
      args.insert(args.begin(), VORLINK_CLI_PATH);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(VORLINK_CLI_PATH, argv.data());
      _exit(127);
    }
    if (interruptAfterMs >= 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(interruptAfterMs));
      kill(pid, SIGINT);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    TRun run;
    run.Ms = NowMs() - start;
    run.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.Out = ReadAll(out);
    run.Err = ReadAll(err);
    std::string text = run.Out;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    run.LastLine = text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
    return run;
  }

  std::string Home;
};

TEST_F(CliDeviceTest, PortsAreListedByNumber) {
  simtest::TSim sim({"--jtag", "10", "--power", "2", "--silent", "33"});
  TRun run = Run({"ports"});
  EXPECT_EQ(run.Code, 0);
  EXPECT_EQ(run.Out, "COM2\nCOM10\nCOM33\n");
}

TEST_F(CliDeviceTest, CheckDescribesWhatAnswersOrWordsTheFailure) {
  simtest::TSim sim({"--jtag", "3", "--device-id", "3=C0FFEE", "--power", "5", "--held", "6",
                     "--jtag", "7", "--fault", "7=result:0x33:8"});
  // Speeds from the settings: 9600 for the boot ROM, 38400 for the power board.
  TRun run = Run({"check", "jtag", "--port", "3", "--timeout", "500"});
  EXPECT_EQ(run.Code, 0) << run.Out << run.Err;
  EXPECT_EQ(run.LastLine.rfind("Device ID: 0x00C0FFEEh; Версия: ", 0), 0u) << run.LastLine;
  EXPECT_EQ(run.LastLine.find('\r'), std::string::npos);

  run = Run({"check", "power", "--port", "5", "--timeout", "500"});
  EXPECT_EQ(run.Code, 0) << run.Out << run.Err;
  EXPECT_EQ(run.LastLine, "связь есть");

  const struct {
    std::vector<std::string> Args;
    const char* Text;
  } failures[] = {
      {{"check", "jtag", "--port", "3", "--baud", "19200"}, "Нет связи"},
      {{"check", "power", "--port", "5", "--baud", "9600"}, "Нет связи"},
      {{"check", "jtag", "--port", "6"}, "Порт недоступен"},
      {{"check", "jtag", "--port", "7"}, "Связь есть. Ошибка: 8, Неизвестная команда"},
      {{"check", "jtag", "--port", "33"}, "Неверный номер COM порта"},
      {{"check", "jtag", "--port", "3", "--baud", "14400"}, "Скорость 14400 не поддерживается"},
  };
  for (const auto& f : failures) {
    std::vector<std::string> args = f.Args;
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
  run = Run({"check", "jtag", "--port", "3", "--baud", "57600"});
  EXPECT_EQ(run.Code, 0) << run.Out << run.Err;
  // The new speed is the saved one now.
  run = Run({"check", "jtag", "--port", "3"});
  EXPECT_EQ(run.Code, 0) << run.Out << run.Err;
  run = Run({"check", "jtag", "--port", "3", "--baud", "9600", "--timeout", "200"});
  EXPECT_EQ(run.LastLine, "Нет связи");

  run = Run({"set-baud", "power", "--port", "5", "--baud", "38400", "--to", "115200"});
  EXPECT_EQ(run.LastLine, "Скорость установлена");
  run = Run({"check", "power", "--port", "5", "--baud", "115200"});
  EXPECT_EQ(run.LastLine, "связь есть");

  run = Run({"set-baud", "power", "--port", "5", "--baud", "115200", "--to", "14400"});
  EXPECT_EQ(run.Code, 1);
  EXPECT_EQ(run.LastLine, "Скорость 14400 не поддерживается");
}

TEST_F(CliDeviceTest, ReadWritesTheBlocksToAFile) {
  simtest::TSim sim({"--jtag", "3"});
  std::string data(256, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i);
  {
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
  EXPECT_EQ(ReadAll(file), data + std::string(128, '\xFF'));

  run = Run({"read", "jtag", "--port", "3", "--block", "65535", "--count", "2", "--out", file});
  EXPECT_EQ(run.Code, 2);  // past the last block number: a usage mistake
}

TEST_F(CliDeviceTest, CtrlCCancelsTheDeviceCallAndExitsPromptly) {
  simtest::TSim sim({"--silent", "4", "--jtag", "3", "--fault", "3=delay:5000"});
  for (const char* port : {"4", "3"}) {
    TRun run = Run({"check", "jtag", "--port", port, "--timeout", "10000"}, 300);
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
  EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
