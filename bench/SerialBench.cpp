// Block reads (command 0x33, 10-byte frame out, 137-byte answer back) over a pty:
// - TJTAGDevice against vorlink-sim, beside a bare pty ping-pong of the same sizes with a
//   forked peer in the same run (the floor a half-duplex exchange on a pty can reach);
//   goal: within 1.5x the floor per exchange. The driver against a canned forked peer
//   shows its own share apart from the simulator's;
// - the same against vorlink-sim --pace at 115200, beside the wire time of the 147 bytes
//   at 10 bits a byte; goal: at least 95% of the wire-time rate.
// Each pair (this process and its peer: the forked ping-pong peer, the simulator, the canned
// peer) measured with both ends pinned to two CPUs and unpinned, in turn within every
// repeat; medians with their spread, ratios run by run. Run: bench_serial [runs]
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchPin.h"
#include "BenchStats.h"
#include "bootloader/JTAGDevice.h"
#include "bootloader/JTAGFrame.h"
#include "support/SimProcess.h"

namespace {

using bench::Clock;
using bench::Median;
using bench::Seconds;

constexpr size_t kCommandBytes = 10;   // STX, 3 header bytes, 0x33, block (2), 3 check bytes
constexpr size_t kAnswerBytes = 137;   // STX, 3 header bytes, code, result, 128, 3 check bytes

bool Transfer(int fd, char* buffer, size_t count, bool writing) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = writing ? write(fd, buffer + done, count - done) : read(fd, buffer + done, count - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Exchanges per second of a bare ping-pong: the host writes the command's bytes to the
// slave, a forked peer reads them from the master and writes the answer's bytes back.
double PingPong(int exchanges, int peerCpu = -1) {
  int master, slave;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return 0;
  termios t{};
  tcgetattr(slave, &t);
  cfmakeraw(&t);
  cfsetspeed(&t, B115200);
  tcsetattr(slave, TCSANOW, &t);
  pid_t peer = fork();
  if (peer == 0) {
    bench::PinTask(0, peerCpu);
    close(slave);
    char in[kCommandBytes], out[kAnswerBytes] = {0x02};
    while (Transfer(master, in, sizeof in, false) && Transfer(master, out, sizeof out, true)) {
    }
    _exit(0);
  }
  close(master);
  char out[kCommandBytes] = {0x02}, in[kAnswerBytes];
  auto start = Clock::now();
  for (int i = 0; i < exchanges; ++i)
    if (!Transfer(slave, out, sizeof out, true) || !Transfer(slave, in, sizeof in, false)) break;
  double seconds = Seconds(Clock::now() - start);
  close(slave);
  kill(peer, SIGTERM);
  waitpid(peer, nullptr, 0);
  return exchanges / seconds;
}

// A forked peer on a pty linked as COM3 of a fresh VORLINK_COM_DIR, answering every
// command with one canned 137-byte answer to 0x33: the driver's own cost, without the
// simulator's. Returns the peer's pid; the folder is left in dir.
pid_t CannedPeer(std::string& dir) {
  int master, slave;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return -1;
  char tmpl[] = "/tmp/vorlink-bench-XXXXXX";
  dir = mkdtemp(tmpl);
  std::string link = dir + "/COM3";
  if (symlink(ttyname(slave), link.c_str()) != 0) return -1;
  setenv("VORLINK_COM_DIR", dir.c_str(), 1);
  // An answer has a command's layout: frame number 0, then code 0x33, result 0, the block.
  TCommandRec canned;
  canned.Data = std::string("\x33\x00", 2) + std::string(128, '\x5A');
  std::string answer = TJTAGFrame::Encode(canned);
  pid_t peer = fork();
  if (peer == 0) {
    char in[kCommandBytes];
    while (Transfer(master, in, sizeof in, false) &&
           Transfer(master, answer.data(), answer.size(), true)) {
    }
    _exit(0);
  }
  close(master);
  // The slave stays open here so the master never reads end of file between two opens.
  return peer;
}

// Block reads per second of the driver against the boot ROM on COM3.
double DriverReads(TJTAGDevice& device, int reads) {
  std::string block;
  auto start = Clock::now();
  for (int i = 0; i < reads; ++i) device.ReadBlock(i % 512, block);
  return reads / Seconds(Clock::now() - start);
}

// The driver on COM3 at 115200, its port opened and its caches warmed by a few reads.
void PrepareDevice(TJTAGDevice& device) {
  device.SetPortNumber(3);
  device.SetTimeout(3000);
  device.SetBaudRate(115200);
  DriverReads(device, 20);
}

void Print(const char* what, const std::vector<double>& rates) {
  std::printf("  %-44s %s /s\n", what, bench::Spread(rates, "%.1f").c_str());
}

std::vector<double> DriverRuns(const std::vector<std::string>& simArgs, int runs, int reads) {
  SimProcess sim(simArgs);
  sim.ExportComDir();
  TJTAGDevice device;
  PrepareDevice(device);
  std::vector<double> rates;
  for (int r = 0; r < runs; ++r) rates.push_back(DriverReads(device, reads));
  device.Disconnect();
  return rates;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const int fast = 3000, paced = 150;

  SimProcess sim({"--jtag", "3", "--baud", "3=115200"});
  sim.ExportComDir();
  TJTAGDevice device;
  PrepareDevice(device);
  std::string cannedDir;
  pid_t canned = CannedPeer(cannedDir);  // points VORLINK_COM_DIR at its own folder
  TJTAGDevice cannedDevice;
  PrepareDevice(cannedDevice);
  PingPong(200);

  // Every pair in both modes in turn, run by run, so that a change of machine load hits all.
  struct TSeries {
    std::vector<double> Floor, Driver, Canned;
  };
  const std::vector<bench::TPinMode> modes = bench::PinModes();
  std::vector<TSeries> series(modes.size());
  for (int r = 0; r < runs; ++r) {
    for (size_t m = 0; m < modes.size(); ++m) {
      bench::PinProcess(getpid(), modes[m].A);
      bench::PinProcess(sim.Pid(), modes[m].B);
      bench::PinProcess(canned, modes[m].B);
      series[m].Floor.push_back(PingPong(fast, modes[m].B));
      series[m].Driver.push_back(DriverReads(device, fast));
      series[m].Canned.push_back(DriverReads(cannedDevice, fast));
    }
  }
  bench::PinProcess(getpid(), -1);
  cannedDevice.Disconnect();
  kill(canned, SIGTERM);
  waitpid(canned, nullptr, 0);
  unlink((cannedDir + "/COM3").c_str());
  rmdir(cannedDir.c_str());
  device.Disconnect();

  std::printf("block reads, %d runs, median (min-max); CPUs %d,%d:\n", runs, bench::PairCpus().first,
              bench::PairCpus().second);
  for (size_t m = 0; m < modes.size(); ++m) {
    const TSeries& s = series[m];
    std::printf("%s:\n", modes[m].Name);
    Print("bare pty ping-pong, 10 out / 137 back", s.Floor);
    Print("TJTAGDevice.ReadBlock against a canned peer", s.Canned);
    Print("TJTAGDevice.ReadBlock against vorlink-sim", s.Driver);
    // Rates: floor / driver is the time per exchange of the driver over the floor's.
    std::printf("  time per exchange, driver alone / floor: %s\n", bench::Spread(bench::Ratios(s.Floor, s.Canned)).c_str());
    std::printf("  time per exchange, driver with vorlink-sim / floor: %s (goal <= 1.5x)\n",
                bench::Spread(bench::Ratios(s.Floor, s.Driver)).c_str());
  }
  std::printf("\n");

  std::vector<double> pacedRates =
      DriverRuns({"--jtag", "3", "--baud", "3=115200", "--pace"}, std::max(3, runs / 2), paced);
  double wire = 115200.0 / (10.0 * (kCommandBytes + kAnswerBytes));
  Print("ReadBlock against vorlink-sim --pace, 115200", pacedRates);
  std::printf("wire-time floor at 115200 (147 bytes x 10 bits): %.1f/s\n", wire);
  std::printf("paced rate / wire floor: %.1f%% (goal >= 95%%)\n", 100.0 * Median(pacedRates) / wire);
  return 0;
}
