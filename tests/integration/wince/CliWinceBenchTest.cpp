// vorlink-cli wince on a bench of four simulated terminals (vorlink-sim --terminals 4 on
// loopback, each console with its own MAC, address and TFTP server): one run updates them
// all at once on the one PC port, each with its own serial number, and Ctrl-C stops them all.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "CliProcess.h"
#include "core/RunJournal.h"
#include "platform/UdpSocket.h"
#include "support/LoopbackPort.h"
#include "support/SimProcess.h"

namespace {

struct TBench {
  uint16_t PcPort = testsupport::FreeLoopbackUdpPort();
  std::unique_ptr<SimProcess> Sim;
  std::string Home, Images;

  // nkKb: the size of the sample NK.bin (0: the simulator's own).
  explicit TBench(std::vector<std::string> extra = {}, int nkKb = 0) {
    std::vector<std::string> args{"--terminals", "4", "--tftp-port", "0", "--bootme-port", std::to_string(PcPort),
                                  "--model", "7", "--boot-delay", "1", "--llformat-ms", "100"};
    args.insert(args.end(), extra.begin(), extra.end());
    Sim = std::make_unique<SimProcess>(args);
    Images = Sim->TempFile("images");
    std::string out;
    std::vector<std::string> size;
    if (nkKb) size = {"--nk-kb", std::to_string(nkKb)};
    EXPECT_EQ(SimProcess::MakeImages(Images, &out, 7, size), 0) << out;
    Home = Sim->TempFile("home");
    std::filesystem::create_directories(Home);
    std::ofstream(Home + "/vorlink.ini") << "[AppParams]\r\nDHCPEnabled=0\r\n[SysParams]\r\nPauseBeforeLoad=100\r\n"
                                            "MenuTimeout=3000\r\nMenuLineTimeout=2000\r\n";
  }
  std::vector<std::pair<std::string, std::string>> Env() const {
    return {{"VORLINK_HOME", Home}, {"VORLINK_COM_DIR", Sim->ComDir()}, {"VORLINK_NET_PORT", std::to_string(PcPort)}};
  }
  std::vector<std::string> Args(std::vector<std::string> extra) const {
    std::vector<std::string> a{"wince", "--port", "1-4", "--model", "7", "--folder", Images, "--menu-wait", "10000"};
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  }
};

std::vector<std::string> LastLines(const std::string& text, size_t n) {
  std::vector<std::string> lines;
  size_t end = text.size();
  while (end > 0 && text[end - 1] == '\n') --end;
  while (lines.size() < n && end > 0) {
    size_t start = text.rfind('\n', end - 1);
    start = start == std::string::npos ? 0 : start + 1;
    lines.insert(lines.begin(), text.substr(start, end - start));
    end = start > 0 ? start - 1 : 0;
  }
  return lines;
}

// Waits until the output shows the block number after prefix ("COM2: блок ") at least at.
bool WaitForBlock(TCliProcess& cli, const std::string& prefix, int at, int ms) {
  for (int i = 0; i < ms / 20; ++i) {
    const std::string out = cli.Output();
    for (size_t p = out.find(prefix); p != std::string::npos; p = out.find(prefix, p + 1))
      if (std::atoi(out.c_str() + p + prefix.size()) >= at) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace

TEST(WinceCliBench, FourTerminalsAreUpdatedInOneRunEachStampedWithItsSerial) {
  // The first terminal announces itself 1.5 s late: its load waits while the others' BOOTME
  // come, and takes none of them (a terminal's image checks the serial against its own MAC).
  TBench bench({"--fault", "1=latebootme:1500"});
  // Datagrams that are no BOOTME, all the while: none uses up a load's wait for BOOTME
  // (five attempts of 2 s would be gone in a quarter of a second).
  std::atomic<bool> done{false};
  std::thread junk([&] {
    platform::TUdpSocket s;
    s.Create();
    s.Bind(platform::InetAddr("127.0.0.99"), 0);
    while (!done.load()) {
      s.SendTo("junk", {platform::InetAddr("127.0.0.1"), bench.PcPort});
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  TCliProcess cli(bench.Args({"--serial-from", "101", "--ip-from", "127.0.0.11", "--mask", "255.0.0.0", "--format", "low"}),
                  bench.Env());
  const int code = cli.Wait(90000);
  done.store(true);
  junk.join();
  ASSERT_EQ(code, 0) << cli.Output();
  EXPECT_EQ(LastLines(cli.Output(), 5),
            (std::vector<std::string>{"COM1\tуспешно\tОперация успешно завершена", "COM2\tуспешно\tОперация успешно завершена",
                                      "COM3\tуспешно\tОперация успешно завершена", "COM4\tуспешно\tОперация успешно завершена",
                                      "Успешно: 4 из 4"}))
      << cli.Output();
  // Once for the run: Ctrl-C would end the waits, not the terminals' formats.
  const std::string warning = "Внимание! Ctrl-C прервет ожидание, но не остановит процесс форматирования\n";
  const std::string out = cli.Output();
  EXPECT_NE(out.find(warning), std::string::npos) << out;
  EXPECT_EQ(out.find(warning), out.rfind(warning)) << out;
  // Each terminal checked its own image: the stamp holds the serial its MAC address was given.
  std::map<std::string, std::string> images;
  for (int i = 0; i < 4; ++i) {
    std::string line;
    ASSERT_TRUE(bench.Sim->WaitForLine("IMAGE ", 5000, &line));
    images[line.substr(line.rfind(' ') + 1)] = line;
  }
  for (int k = 1; k <= 4; ++k) {
    const std::string& line = images["port=COM" + std::to_string(k)];
    EXPECT_EQ(line.rfind("IMAGE OK ", 0), 0u) << line;
    EXPECT_NE(line.find(" serial=" + std::to_string(100 + k) + " model=7 "), std::string::npos) << line;
  }
  // A journal record for each terminal's load.
  int loads = 0;
  for (const TRunRecord& r : ReadRunJournal(bench.Home + "/" + kJournalFileName))
    if (r.Task == "wince") {
      ++loads;
      EXPECT_TRUE(r.Success()) << r.Message;
      EXPECT_EQ(r.Serial, std::to_string(100 + r.Port));
    }
  EXPECT_EQ(loads, 4);
}

TEST(WinceCliBench, OnATerminalEachPortsLineEndsWithItsLoadsBarAndBytes) {
  TBench bench;
  TCliProcess cli(bench.Args({"--serial-from", "101", "--ip-from", "127.0.0.11", "--mask", "255.0.0.0", "--format", "low"}),
                  bench.Env(), "", true);
  ASSERT_EQ(cli.Wait(90000), 0) << cli.Output();
  // The screen's last state of each port's line: its last redraw, the control sequences
  // (line erase, cursor up, wrap off and on) left out.
  std::map<int, std::string> last;
  std::string out = cli.Output();
  for (const char* sequence : {"\r", "\033[K", "\033[4A", "\033[?7l", "\033[?7h"})
    for (size_t at; (at = out.find(sequence)) != std::string::npos;) out.erase(at, std::strlen(sequence));
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    for (int k = 1; k <= 4; ++k)
      if (line.rfind("COM" + std::to_string(k) + "   ", 0) == 0) last[k] = line;
  for (int k = 1; k <= 4; ++k) {
    SCOPED_TRACE(k);
    const std::string& line = last[k];
    EXPECT_EQ(line.rfind("COM" + std::to_string(k) + "   загрузка           [####################] 100%  ", 0), 0u)
        << line;
    EXPECT_NE(line.find("393 216 байт"), std::string::npos) << line;
    EXPECT_NE(line.find("Операция успешно завершена"), std::string::npos) << line;
  }
}

TEST(WinceCliBench, CtrlCStopsEveryTerminal) {
  // The terminals are never switched on: every port waits for its menu.
  TBench bench({"--eboot-boot", "signal"});
  TCliProcess cli(bench.Args({"--serial", "7,8,9,10", "--dhcp"}), bench.Env());
  ASSERT_TRUE(cli.WaitFor("COM4: ", 10000)) << cli.Output();
  cli.Signal(SIGINT);
  EXPECT_EQ(cli.Wait(3000), 130) << cli.Output();
  EXPECT_EQ(LastLines(cli.Output(), 5),
            (std::vector<std::string>{"COM1\tошибка\tОперация отменена", "COM2\tошибка\tОперация отменена",
                                      "COM3\tошибка\tОперация отменена", "COM4\tошибка\tОперация отменена",
                                      "Успешно: 0 из 4"}))
      << cli.Output();
}

TEST(WinceCliBench, CtrlCDuringTheLoadsStopsThemAll) {
  struct Case {
    const char* Name;
    bool Silent;  // every terminal falls silent after block 20; else all answer a 16 MiB image
  };
  for (const Case& c : {Case{"silent terminals", true}, Case{"blocks flowing", false}}) {
    SCOPED_TRACE(c.Name);
    std::vector<std::string> extra;
    if (c.Silent)
      for (int k = 1; k <= 4; ++k) extra.insert(extra.end(), {"--fault", std::to_string(k) + "=tftp-silent:20"});
    TBench bench(extra, c.Silent ? 0 : 16 * 1024);
    TCliProcess cli(bench.Args({"--serial-from", "101", "--ip-from", "127.0.0.11", "--mask", "255.0.0.0", "--format", "none"}),
                    bench.Env());
    // All four loads are in their transfers: past block 20, or past block 100 of 32769.
    for (int k = 1; k <= 4; ++k) {
      const std::string port = "COM" + std::to_string(k) + ": блок ";
      if (c.Silent) {
        ASSERT_TRUE(cli.WaitFor(port + "20/", 20000)) << cli.Output();
      } else {
        ASSERT_TRUE(WaitForBlock(cli, port, 100, 20000)) << cli.Output();
      }
    }
    cli.Signal(SIGINT);
    EXPECT_EQ(cli.Wait(3000), 130) << cli.Output();
    EXPECT_EQ(LastLines(cli.Output(), 5),
              (std::vector<std::string>{"COM1\tошибка\tОперация прервана тользователем",
                                        "COM2\tошибка\tОперация прервана тользователем",
                                        "COM3\tошибка\tОперация прервана тользователем",
                                        "COM4\tошибка\tОперация прервана тользователем", "Успешно: 0 из 4"}))
        << cli.Output();
  }
}

TEST(WinceCliBench, SeveralPortsWantOneSerialAndOneAddressEach) {
  TBench bench;
  struct Case {
    std::vector<std::string> Args;
    const char* Says;
  };
  const Case cases[] = {
      {{"--dhcp"}, "several ports: give --serial S1,S2,... (one per port) or --serial-from S"},
      {{"--serial-from", "1"}, "several ports: give --ip A1,A2,... (one per port), --ip-from A or --dhcp"},
      {{"--serial", "1,2,3", "--dhcp"}, "--serial: 3 values for 4 ports (one per port, in their order)"},
      {{"--serial-from", "65534", "--dhcp"}, "--serial-from: the serial numbers run past 65535"},
      {{"--serial-from", "1", "--ip-from", "10.0.0.300", "--mask", "255.0.0.0"}, "--ip-from: '10.0.0.300' is no IPv4 address"},
      // As the wizard's address fields: the console would be sent any text as it is.
      {{"--serial-from", "1", "--ip", "10.0.0.1,10.0.0.2,10.0.0,10.0.0.4", "--mask", "255.0.0.0"},
       "--ip: '10.0.0' is no IPv4 address"},
      {{"--serial-from", "1", "--ip", "10.0.0.1,10.0.0.2,10.0.0.3,10.0.0.256", "--mask", "255.0.0.0"},
       "--ip: '10.0.0.256' is no IPv4 address"},
      {{"--serial-from", "1", "--ip-from", "+10.0.0.1", "--mask", "255.0.0.0"}, "--ip-from: '+10.0.0.1' is no IPv4 address"},
      {{"--serial-from", "1", "--ip-from", "10.0.0.1", "--mask", "255.255.0"}, "--mask: '255.255.0' is no IPv4 address"},
  };
  for (const Case& c : cases) {
    TCliProcess cli(bench.Args(c.Args), bench.Env());
    EXPECT_EQ(cli.Wait(10000), 2) << cli.Output();
    EXPECT_NE(cli.Output().find(c.Says), std::string::npos) << cli.Output();
  }
}

TEST(WinceCliBench, JsonEventsNameTheirPort) {
  TBench bench({"--eboot-boot", "signal"});
  TCliProcess cli(bench.Args({"--serial", "7,8,9,10", "--dhcp", "--json"}), bench.Env());
  ASSERT_TRUE(cli.WaitFor("\"port\":4,", 10000)) << cli.Output();
  cli.Signal(SIGINT);
  EXPECT_EQ(cli.Wait(3000), 130) << cli.Output();
  const std::string out = cli.Output();
  for (int k = 1; k <= 4; ++k)
    EXPECT_NE(out.find("{\"event\":\"message\",\"port\":" + std::to_string(k) +
                       ",\"text\":\"Выключите и включите устройство.\"}"),
              std::string::npos)
        << out;
  EXPECT_NE(LastLines(out, 1)[0].find("\"event\":\"result\",\"success\":false,\"stopped\":true"), std::string::npos) << out;
}
