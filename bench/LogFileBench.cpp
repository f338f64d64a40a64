// A log line against a bare write of the same line. The writer with logging on (time
// stamp, thread id, CP1251, one write call under its lock), through a TLogger as the
// program logs, beside the finished line's bytes appended with one write call under one
// lock: the floor. From one thread (pinned to one CPU, and unpinned) and from eight at once
// (the serial, TFTP and flashing workers all log). Every repeat measures both in turn, the
// order alternating; printed are medians with their spread and the repeat-by-repeat ratio.
// Goal: a log line costs at most 1.5x the bare write. Run in a release build:
//   bench_logfile [repeats] [lines per run]
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BenchPin.h"
#include "BenchStats.h"
#include "core/LogFile.h"
#include "core/untLogger.h"

namespace {

using bench::Clock;

// A typical traffic line, with Russian text for the code page step.
const char* const kLoggerName = "TJTAGDevice";
const std::string kText = "-> 02 10 00 04 00 00 00 00 1C 03 Запись блока 17";

std::string BenchLogPath() { return "/tmp/vorlink-bench-" + std::to_string(getpid()) + ".log"; }

// Runs body(lines) on `threads` threads at once (on the calling one when 1); ns per line.
template <typename Body>
double NsPerLine(int threads, int lines, Body body) {
  Clock::time_point start = Clock::now();
  if (threads == 1) {
    body(lines);
  } else {
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) workers.emplace_back([&] { body(lines); });
    for (auto& w : workers) w.join();
  }
  return bench::Seconds(Clock::now() - start) * 1e9 / (static_cast<double>(threads) * lines);
}

double LogLines(int threads, int lines) {
  std::remove(BenchLogPath().c_str());
  GetLogFile().SetFileName(BenchLogPath());
  GetLogFile().SetEnabled(true);
  TLogger logger(kLoggerName);
  double ns = NsPerLine(threads, lines, [&](int n) {
    for (int i = 0; i < n; ++i) logger.Debug(kText);
  });
  GetLogFile().SetEnabled(false);
  std::remove(BenchLogPath().c_str());
  return ns;
}

double BareLines(int threads, int lines, const std::string& line) {
  std::remove(BenchLogPath().c_str());
  int fd = open(BenchLogPath().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return bench::kFailed;
  std::mutex lock;
  double ns = NsPerLine(threads, lines, [&](int n) {
    for (int i = 0; i < n; ++i) {
      std::lock_guard guard(lock);
      ssize_t written = write(fd, line.data(), line.size());
      (void)written;
    }
  });
  close(fd);
  std::remove(BenchLogPath().c_str());
  return ns;
}

struct TCase {
  std::string Name;
  int Threads;
  int Cpu;  // -1: unpinned
  std::vector<double> Log, Bare;
};

}  // namespace

int main(int argc, char** argv) {
  const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  const int lines = argc > 2 ? std::max(100, std::atoi(argv[2])) : 20000;

  // The floor's line: the very bytes the writer produces for the logged text.
  const std::string line = TLogFile::FormatLine(platform::Now(), platform::CurrentThreadId(),
                                                {TLogFile::kDebugMark, kLoggerName, " ", kText});

  const int cpu = bench::PairCpus().second;
  std::vector<TCase> cases = {{"1 thread, pinned to CPU " + std::to_string(cpu), 1, cpu, {}, {}},
                              {"1 thread, unpinned", 1, -1, {}, {}},
                              {"8 threads, unpinned", 8, -1, {}, {}}};
  for (int r = 0; r < repeats; ++r) {
    for (TCase& c : cases) {
      bench::PinTask(0, c.Cpu);
      if (r % 2 == 0) {
        c.Log.push_back(LogLines(c.Threads, lines));
        c.Bare.push_back(BareLines(c.Threads, lines, line));
      } else {
        c.Bare.push_back(BareLines(c.Threads, lines, line));
        c.Log.push_back(LogLines(c.Threads, lines));
      }
    }
  }
  bench::PinTask(0, -1);

  std::printf("A log line against a bare write of the same %zu bytes: ns per line, median (min-max)\n"
              "of %d repeats of %d lines each; goal: ratio <= 1.5\n",
              line.size(), repeats, lines);
  for (const TCase& c : cases) {
    std::printf("  %-26s log %s  bare %s  ratio %s\n", c.Name.c_str(), bench::Spread(c.Log, "%.0f").c_str(),
                bench::Spread(c.Bare, "%.0f").c_str(), bench::Spread(bench::Ratios(c.Log, c.Bare)).c_str());
    int failed = 0;
    for (double b : c.Bare) failed += b <= 0;
    if (failed) std::printf("    %d bare run(s) could not open the file and are left out\n", failed);
  }
  return 0;
}
