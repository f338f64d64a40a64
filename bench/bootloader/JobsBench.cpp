// The jobs against vorlink-sim, wall times, medians of repeated runs:
// - the device search over 16 ports against the same search over 1 port: the same boot-ROM
//   devices (at 115200, so every port probes all seven rates) and time-outs; the ports are
//   searched in parallel, goal: the 16-port search within 1.2x the 1-port one;
// - a boot-loader run (the device checked, erase, a 32 KiB NBoot, the largest the device
//   takes, written and read back, a 64 KiB EBoot) against vorlink-sim --pace at 115200,
//   beside the wire time of every frame both ways at 10 bits a byte; goal: within 1.1x that
//   floor. Once with VerifyAll (EBoot read back too) and once without, in turn: the cost of
//   the read-back as the ratio of the two.
// Both with this process and the simulator pinned to two CPUs and unpinned, in turn within
// every repeat; medians with their spread.
// Run: bench_jobs [search-runs (5)] [load-runs (3)]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchPin.h"
#include "BenchStats.h"
#include "bootloader/JTAGSearchDeviceFactory.h"
#include "bootloader/untJTAGLoader.h"
#include "comm/MainThreadQueue.h"
#include "comm/SearchManager.h"
#include "support/SimProcess.h"

namespace {

using bench::Clock;
using bench::Seconds;

void DrainUntil(const std::function<bool()>& done) {
  while (!done()) GetMainThreadQueue().WaitAndDrain(std::chrono::milliseconds(5));
}

struct TSearchTimes {
  double Wall = -1;      // Start to OnDone
  double LastPort = -1;  // Start to the end of the last port's probes (no watch-loop tick)
};

// One search over COM1..COMports; negative times when a port found nothing.
TSearchTimes SearchOnce(int ports) {
  TJTAGSearchDeviceFactory factory;
  TSearchManager manager;
  for (int port = 1; port <= ports; ++port) {
    TDeviceSearchTask& task = manager.Tasks.Add(factory, port);
    task.SetBaudRate(-1);
    task.SetSelected(true);
    task.SetTimeout(150);
    task.SetMaxRepeatCount(1);
  }
  bool done = false;
  manager.OnDone = [&](TSearchManager*) { done = true; };
  TSearchTimes times;
  auto start = Clock::now();
  manager.Start();
  DrainUntil([&] {
    if (times.LastPort < 0) {
      bool running = false;
      for (int i = 0; i < manager.Tasks.Count(); ++i) running = running || manager.Tasks.Items(i).IsRunning();
      if (!running) times.LastPort = Seconds(Clock::now() - start);
    }
    return done;
  });
  times.Wall = Seconds(Clock::now() - start);
  for (int i = 0; i < manager.Tasks.Count(); ++i)
    if (!manager.Tasks.Items(i).GetDeviceFound()) return {};
  return times;
}

void BenchSearch(int runs) {
  std::vector<std::string> args;
  for (int port = 1; port <= 16; ++port) {
    args.push_back("--jtag");
    args.push_back(std::to_string(port));
    args.push_back("--baud");
    args.push_back(std::to_string(port) + "=115200");
  }
  SimProcess sim(args);
  sim.ExportComDir();
  struct TSeries {
    std::vector<double> One, Sixteen, OneLast, SixteenLast;
  };
  const std::vector<bench::TPinMode> modes = bench::PinModes();
  std::vector<TSeries> series(modes.size());
  for (int run = 0; run < runs; ++run) {
    for (size_t m = 0; m < modes.size(); ++m) {
      bench::PinProcess(getpid(), modes[m].A);
      bench::PinProcess(sim.Pid(), modes[m].B);
      // Alternated, so that a slow spell of the machine weighs on both.
      TSearchTimes a = SearchOnce(1), b = SearchOnce(16);
      if (a.Wall < 0 || b.Wall < 0) {
        std::printf("search: a port found nothing, run %d (%s)\n", run, modes[m].Name);
        a = b = {bench::kFailed, bench::kFailed};
      }
      series[m].One.push_back(a.Wall);
      series[m].Sixteen.push_back(b.Wall);
      series[m].OneLast.push_back(a.LastPort);
      series[m].SixteenLast.push_back(b.LastPort);
    }
  }
  bench::PinProcess(getpid(), -1);
  std::printf("search, 7 rates x 150 ms time-out, %d runs, median (min-max):\n", runs);
  for (size_t m = 0; m < modes.size(); ++m) {
    const TSeries& s = series[m];
    std::printf("  %s: 1 port %s s, 16 ports %s s, ratio %s (goal <= 1.2)\n", modes[m].Name,
                bench::Spread(s.One, "%.3f").c_str(), bench::Spread(s.Sixteen, "%.3f").c_str(),
                bench::Spread(bench::Ratios(s.Sixteen, s.One), "%.3f").c_str());
    std::printf("    last port done (without the watch loop's 100 ms tick): 1 port %s s, 16 ports %s s, ratio %s\n",
                bench::Spread(s.OneLast, "%.3f").c_str(), bench::Spread(s.SixteenLast, "%.3f").c_str(),
                bench::Spread(bench::Ratios(s.SixteenLast, s.OneLast), "%.3f").c_str());
  }
}

void BenchLoad(int runs) {
  constexpr size_t kNBootSize = 32 * 1024, kEBootSize = 64 * 1024;
  SimProcess sim({"--jtag", "1", "--baud", "1=115200", "--pace"});
  sim.ExportComDir();
  const std::string nboot = sim.TempFile("NBoot.bin"), eboot = sim.TempFile("EBoot.nb0");
  for (auto [file, size] : {std::pair{nboot, kNBootSize}, std::pair{eboot, kEBootSize}}) {
    std::string data(size, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31 + i / 128 + size);
    std::ofstream(file, std::ios::binary) << data;
  }
  // Bytes on the wire, both ways: a frame is 7 bytes around its data, an answer 9 around
  // its payload (code and result included).
  const double nblocks = kNBootSize / 128, eblocks = kEBootSize / 128;
  const double write = 7 + 131 + 9, read = 10 + 9 + 128;
  const double common = (8 + 13) + (8 + 105) + 11 * (10 + 9) + nblocks * (write + read) + eblocks * write;
  const double floors[2] = {(common + eblocks * read) * 10 / 115200, common * 10 / 115200};  // with, without

  TJTAGLoaderParamsRec params;
  params.NBootFileName = nboot;
  params.EBootFileName = eboot;
  params.PortNumber = 1;
  params.BaudRate = 115200;
  params.Timeout = 1000;
  params.MaxRepeatCount = 3;
  TJTAGLoader& loader = GetJTAGLoader();
  const std::vector<bench::TPinMode> modes = bench::PinModes();
  std::vector<std::vector<double>> times[2] = {std::vector<std::vector<double>>(modes.size()),
                                               std::vector<std::vector<double>>(modes.size())};
  for (int turn = 0; turn < runs * static_cast<int>(modes.size()); ++turn) {
    const int run = turn / static_cast<int>(modes.size());
    const size_t m = static_cast<size_t>(turn) % modes.size();
    bench::PinProcess(getpid(), modes[m].A);
    bench::PinProcess(sim.Pid(), modes[m].B);
    for (int verify = 0; verify < 2; ++verify) {  // 0: VerifyAll, 1: NBoot's read-back only
      params.VerifyAll = verify == 0;
      bool completed = false;
      loader.OnCompleted = [&](TJTAGLoader*) { completed = true; };
      auto start = Clock::now();
      loader.Start(params);
      DrainUntil([&] { return completed; });
      double seconds = Seconds(Clock::now() - start);
      if (!loader.TaskState.GetSuccess()) {
        std::printf("boot-loader run failed: %s\n", loader.TaskState.GetMessage().c_str());
        return;
      }
      std::printf("  run %d (%s, %s): %.2f s\n", run + 1, modes[m].Name, verify == 0 ? "VerifyAll" : "NBoot only",
                  seconds);
      std::fflush(stdout);
      times[verify][m].push_back(seconds);
    }
  }
  bench::PinProcess(getpid(), -1);
  loader.OnCompleted = nullptr;
  std::printf("boot-loader run, 32 KiB NBoot and 64 KiB EBoot at 115200 paced, %d runs, median (min-max);\n"
              "wire-time floor %.2f s with VerifyAll, %.2f s without:\n",
              runs, floors[0], floors[1]);
  for (size_t m = 0; m < modes.size(); ++m) {
    for (int verify = 0; verify < 2; ++verify) {
      std::vector<double> ratios;
      for (double t : times[verify][m]) ratios.push_back(t / floors[verify]);
      std::printf("  %s, %s: %s s, ratio to the floor %s (goal <= 1.1)\n", modes[m].Name,
                  verify == 0 ? "VerifyAll" : "NBoot only", bench::Spread(times[verify][m]).c_str(),
                  bench::Spread(ratios, "%.3f").c_str());
    }
    std::printf("  %s: VerifyAll / NBoot only %s\n", modes[m].Name,
                bench::Spread(bench::Ratios(times[0][m], times[1][m]), "%.3f").c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  GetMainThreadQueue().SetMainThread(std::this_thread::get_id());
  const int searchRuns = argc > 1 ? std::atoi(argv[1]) : 5;
  const int loadRuns = argc > 2 ? std::atoi(argv[2]) : 3;
  if (searchRuns > 0) BenchSearch(searchRuns);
  std::fflush(stdout);
  if (loadRuns > 0) BenchLoad(loadRuns);
  return 0;
}
