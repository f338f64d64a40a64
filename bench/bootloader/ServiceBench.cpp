// The service bench, as vorlink-cli runs it against vorlink-sim --pace (bytes take their wire
// time at 10 bits a byte), wall times of whole processes, medians of repeated runs:
// - eight boot ROMs written in one run (--port 1-8) against one (--port 1), all at 115200;
//   goal: eight within 1.2x one;
// - a boot-loader write of 256 KiB (NBoot 32 KiB, its limit, and EBoot 224 KiB; NBoot read
//   back) from a boot ROM at 9600, once at 9600 and once with --write-baud 115200; the wire
//   ratio is 12x, goal: at least 10x.
// - four Windows CE terminals updated in one wince run (--port 1-4) against one, on loopback
//   (vorlink-sim --terminals 4, its sample NK.bin, boot delay 1 s, no format); goal: four
//   within 1.3x one. The loads run at once, sharing the PC's UDP port; once more with a
//   16 MiB NK.bin, where the four transfers at once take most of the time. Pinned (the
//   CLI on one CPU, the simulator on another) and unpinned in turn; every terminal's check
//   of its image must say OK, and each run prints the resends of its loads.
// Run: bench_service [bench-runs (3)] [slow-runs (1)] [fast-runs (3)] [wince-runs (3)]; 0 skips a part.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <utility>
#include <fstream>
#include <string>
#include <vector>

#include "BenchPin.h"
#include "BenchStats.h"
#include "support/CliRun.h"
#include "support/LoopbackPort.h"
#include "support/SimProcess.h"

namespace {

using bench::Median;

std::string Bytes(size_t length, int seed) {
  std::string data(length, '\0');
  for (size_t i = 0; i < length; ++i) data[i] = static_cast<char>((i * 31 + static_cast<size_t>(seed) + i / 128) % 251);
  return data;
}

// a and b in turn, runs times, so that a slow spell of the machine weighs on both; their
// medians, or negative ones when a run failed.
std::pair<double, double> Alternate(int runs, const std::function<double()>& a, const std::function<double()>& b,
                                    const char* nameA, const char* nameB) {
  std::vector<double> as, bs;
  for (int run = 0; run < runs; ++run) {
    const double ta = a(), tb = b();
    if (ta < 0 || tb < 0) return {-1, -1};
    std::printf("  run %d: %s %.2f s, %s %.2f s\n", run + 1, nameA, ta, nameB, tb);
    std::fflush(stdout);
    as.push_back(ta);
    bs.push_back(tb);
  }
  return {Median(as), Median(bs)};
}

// The resends of a wince --json run: the last error count of each port's progress, added up.
int Resends(const std::vector<std::string>& lines) {
  std::map<int, int> last;
  for (const std::string& l : lines) {
    if (l.find("\"event\":\"progress\"") == std::string::npos) continue;
    const size_t port = l.find("\"port\":"), errors = l.find("\"errors\":");
    if (errors == std::string::npos) continue;
    last[port == std::string::npos ? 0 : std::atoi(l.c_str() + port + 7)] = std::atoi(l.c_str() + errors + 9);
  }
  int sum = 0;
  for (const auto& [port, count] : last) sum += count;
  return sum;
}

struct TBench {
  SimProcess& Sim;
  std::string Home, NBoot, EBoot;

  TBench(SimProcess& sim, size_t nboot, size_t eboot) : Sim(sim) {
    Home = sim.TempFile("home");
    std::filesystem::create_directories(Home);
    NBoot = sim.TempFile("NBoot.bin");
    EBoot = sim.TempFile("EBoot.nb0");
    std::ofstream(NBoot, std::ios::binary) << Bytes(nboot, 1);
    std::ofstream(EBoot, std::ios::binary) << Bytes(eboot, 2);
    sim.ExportComDir();
  }

  // Seconds of one vorlink-cli bootloader run, negative when it failed.
  double Run(std::vector<std::string> extra) {
    std::vector<std::string> args{"bootloader", "--nboot", NBoot, "--eboot", EBoot, "--timeout", "3000"};
    args.insert(args.end(), extra.begin(), extra.end());
    clirun::TCliRun run = clirun::RunCli(VORLINK_CLI_PATH, Home, args);
    if (run.Code != 0) {
      std::printf("  run failed (%d): %s\n%s", run.Code, run.LastLine.c_str(), run.Err.c_str());
      return -1;
    }
    return static_cast<double>(run.Ms) / 1000;
  }
};

void BenchEight(int runs) {
  std::vector<std::string> args{"--pace"};
  for (int port = 1; port <= 8; ++port) args.insert(args.end(), {"--jtag", std::to_string(port), "--baud", std::to_string(port) + "=115200"});
  SimProcess sim(args);
  TBench bench(sim, 32 * 1024, 32 * 1024);
  const auto [m1, m8] = Alternate(
      runs, [&] { return bench.Run({"--port", "1", "--baud", "115200"}); },
      [&] { return bench.Run({"--port", "1-8", "--baud", "115200"}); }, "one", "eight");
  if (m1 < 0) return;
  std::printf("boot ROMs at 115200 paced (NBoot and EBoot 32 KiB each, both read back), %d runs (medians): one "
              "%.2f s, eight %.2f s, ratio %.3f (goal <= 1.2)\n",
              runs, m1, m8, m8 / m1);
}

void BenchWriteBaud(int slowRuns, int fastRuns) {
  SimProcess sim({"--pace", "--jtag", "1", "--baud", "1=9600"});
  TBench bench(sim, 32 * 1024, 224 * 1024);
  std::vector<double> slow, fast;
  for (int run = 0; run < std::max(slowRuns, fastRuns); ++run) {
    if (run < fastRuns) {
      double t = bench.Run({"--port", "1", "--baud", "9600", "--write-baud", "115200", "--no-verify"});
      if (t < 0) return;
      std::printf("  --write-baud 115200: %.2f s\n", t);
      std::fflush(stdout);
      fast.push_back(t);
    }
    if (run < slowRuns) {
      double t = bench.Run({"--port", "1", "--baud", "9600", "--no-verify"});
      if (t < 0) return;
      std::printf("  9600: %.2f s\n", t);
      std::fflush(stdout);
      slow.push_back(t);
    }
  }
  const double ms = Median(slow), mf = Median(fast);
  std::printf("256 KiB boot loader from a boot ROM at 9600 paced (NBoot read back), medians of %d and %d runs: at 9600 "
              "%.2f s, with --write-baud 115200 %.2f s, ratio %.2f (wire 12x, goal >= 10)\n",
              slowRuns, fastRuns, ms, mf, ms / mf);
}

// nkKb: the sample NK.bin's size (0: the simulator's own, 384 KiB).
void BenchWince(int runs, int nkKb) {
  const uint16_t pcPort = testsupport::FreeLoopbackUdpPort();
  setenv("VORLINK_NET_PORT", std::to_string(pcPort).c_str(), 1);
  SimProcess sim({"--terminals", "4", "--tftp-port", "0", "--bootme-port", std::to_string(pcPort), "--model", "7",
                  "--boot-delay", "1"});
  sim.ExportComDir();
  const std::string images = sim.TempFile("images"), home = sim.TempFile("home");
  std::string out;
  const std::vector<std::string> size = nkKb ? std::vector<std::string>{"--nk-kb", std::to_string(nkKb)}
                                             : std::vector<std::string>{};
  if (SimProcess::MakeImages(images, &out, 7, size) != 0) {
    std::printf("make-images failed: %s\n", out.c_str());
    return;
  }
  std::filesystem::create_directories(home);
  std::ofstream(home + "/vorlink.ini") << "[SysParams]\r\nPauseBeforeLoad=100\r\n";
  // terminals: how many loads the run makes; each terminal's check of its image must say OK.
  auto run = [&](int terminals, std::vector<std::string> extra) {
    std::vector<std::string> args{"wince",  "--model", "7",         "--folder", images, "--format",
                                  "none",   "--mask",  "255.0.0.0", "--json"};
    args.insert(args.end(), extra.begin(), extra.end());
    clirun::TCliRun r = clirun::RunCli(VORLINK_CLI_PATH, home, args);
    if (r.Code != 0) {
      std::printf("  run failed (%d): %s\n%s", r.Code, r.LastLine.c_str(), r.Err.c_str());
      return bench::kFailed;
    }
    for (int k = 0; k < terminals; ++k) {
      std::string line;
      if (!sim.WaitForLine("IMAGE ", 5000, &line) || line.rfind("IMAGE OK ", 0) != 0) {
        std::printf("  a terminal's image is not intact: %s\n", line.empty() ? "no check" : line.c_str());
        return bench::kFailed;
      }
    }
    std::printf("    %d terminal(s) %.2f s, images OK, resends %d\n", terminals, static_cast<double>(r.Ms) / 1000,
                Resends(r.Lines));
    std::fflush(stdout);
    return static_cast<double>(r.Ms) / 1000;
  };
  // Pinned (the CLI's loads on one CPU, the terminals on another) and unpinned in turn, one
  // and four alternated within each, so that a slow spell of the machine weighs on all.
  const std::vector<bench::TPinMode> modes = bench::PinModes();
  std::vector<std::vector<double>> ones(modes.size()), fours(modes.size());
  for (int turn = 0; turn < runs * static_cast<int>(modes.size()); ++turn) {
    const size_t m = static_cast<size_t>(turn) % modes.size();
    bench::PinProcess(getpid(), modes[m].A);
    bench::PinProcess(sim.Pid(), modes[m].B);
    std::printf("  run %d (%s):\n", turn / static_cast<int>(modes.size()) + 1, modes[m].Name);
    ones[m].push_back(run(1, {"--port", "1", "--serial", "101", "--ip", "127.0.0.11"}));
    fours[m].push_back(run(4, {"--port", "1-4", "--serial-from", "101", "--ip-from", "127.0.0.11"}));
  }
  bench::PinProcess(getpid(), -1);
  bench::PinProcess(sim.Pid(), -1);
  std::printf("Windows CE terminals on loopback (%d KiB NK.bin, no format), %d runs, s as median (min-max):\n",
              nkKb ? nkKb : 384, runs);
  for (size_t m = 0; m < modes.size(); ++m) {
    const std::vector<double> one = bench::Valid(ones[m]), four = bench::Valid(fours[m]);
    std::printf("  %s: one %s, four %s, ratio of the medians %.3f, run by run %s (goal <= 1.3)\n", modes[m].Name,
                bench::Spread(ones[m]).c_str(), bench::Spread(fours[m]).c_str(),
                one.empty() || four.empty() ? 0.0 : Median(four) / Median(one),
                bench::Spread(bench::Ratios(fours[m], ones[m]), "%.3f").c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int benchRuns = argc > 1 ? std::atoi(argv[1]) : 3;
  const int slowRuns = argc > 2 ? std::atoi(argv[2]) : 1;
  const int fastRuns = argc > 3 ? std::atoi(argv[3]) : 3;
  if (benchRuns > 0) BenchEight(benchRuns);
  std::fflush(stdout);
  if (slowRuns > 0 && fastRuns > 0) BenchWriteBaud(slowRuns, fastRuns);
  std::fflush(stdout);
  const int winceRuns = argc > 4 ? std::atoi(argv[4]) : 3;
  if (winceRuns > 0) BenchWince(winceRuns, 0);
  std::fflush(stdout);
  // The transfers, not the boot, take most of the time: four at once on the PC's one port.
  if (winceRuns > 0) BenchWince(winceRuns, 16 * 1024);
  return 0;
}
