// Block reads (command 0x33, 10-byte frame out, 137-byte answer back) over a pty:
// - TJTAGDevice against vorlink-sim, beside a bare pty ping-pong of the same sizes with a
//   forked peer in the same run (the floor a half-duplex exchange on a pty can reach);
//   goal: within 1.5x the floor per exchange. The driver against a canned forked peer
//   shows its own share apart from the simulator's;
// - the same against vorlink-sim --pace at 115200, beside the wire time of the 147 bytes
//   at 10 bits a byte; goal: at least 95% of the wire-time rate.
// Medians of repeated runs. Run: bench_serial [runs]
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
double PingPong(int exchanges) {
  int master, slave;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return 0;
  termios t{};
  tcgetattr(slave, &t);
  cfmakeraw(&t);
  cfsetspeed(&t, B115200);
  tcsetattr(slave, TCSANOW, &t);
  pid_t peer = fork();
  if (peer == 0) {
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
  std::printf("%-44s median %8.1f/s  (", what, Median(rates));
  for (size_t i = 0; i < rates.size(); ++i) std::printf("%s%.1f", i ? " " : "", rates[i]);
  std::printf(")\n");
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

  // Floor and driver alternate run by run, so that a change of machine load hits both.
  std::vector<double> floorRates, driverRates;
  {
    SimProcess sim({"--jtag", "3", "--baud", "3=115200"});
    sim.ExportComDir();
    TJTAGDevice device;
    PrepareDevice(device);
    PingPong(200);
    for (int r = 0; r < runs; ++r) {
      floorRates.push_back(PingPong(fast));
      driverRates.push_back(DriverReads(device, fast));
    }
  }
  std::vector<double> cannedRates;
  {
    std::string dir;
    pid_t peer = CannedPeer(dir);
    TJTAGDevice device;
    PrepareDevice(device);
    for (int r = 0; r < runs; ++r) cannedRates.push_back(DriverReads(device, fast));
    device.Disconnect();
    kill(peer, SIGTERM);
    waitpid(peer, nullptr, 0);
    std::string link = dir + "/COM3";
    unlink(link.c_str());
    rmdir(dir.c_str());
  }
  Print("bare pty ping-pong, 10 out / 137 back", floorRates);
  Print("TJTAGDevice.ReadBlock against a canned peer", cannedRates);
  Print("TJTAGDevice.ReadBlock against vorlink-sim", driverRates);
  std::printf("time per exchange, driver alone / floor: %.2fx\n",
              Median(floorRates) / Median(cannedRates));
  double ratio = Median(floorRates) / Median(driverRates);
  std::printf("time per exchange, driver with vorlink-sim / floor: %.2fx (goal <= 1.5x)\n\n",
              ratio);

  std::vector<double> pacedRates =
      DriverRuns({"--jtag", "3", "--baud", "3=115200", "--pace"}, std::max(3, runs / 2), paced);
  double wire = 115200.0 / (10.0 * (kCommandBytes + kAnswerBytes));
  Print("ReadBlock against vorlink-sim --pace, 115200", pacedRates);
  std::printf("wire-time floor at 115200 (147 bytes x 10 bits): %.1f/s\n", wire);
  std::printf("paced rate / wire floor: %.1f%% (goal >= 95%%)\n", 100.0 * Median(pacedRates) / wire);
  return 0;
}
