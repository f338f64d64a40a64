// Lines per second through the log writer with logging on, from one and from eight
// threads at once (the serial, TFTP and flashing workers all log). Each line takes the
// time stamp, the thread id, the code page conversion and one write call.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "core/LogFile.h"
#include "core/untLogger.h"

namespace {

std::string BenchLogPath() { return "/tmp/vorlink-bench-" + std::to_string(getpid()) + ".log"; }

void BM_LogLines(benchmark::State& state) {
  if (state.thread_index() == 0) {
    std::remove(BenchLogPath().c_str());
    GetLogFile().SetFileName(BenchLogPath());
    GetLogFile().SetEnabled(true);
  }
  // A typical traffic line, with Russian text for the code page step.
  TLogger logger("TJTAGDevice");
  const std::string text = "-> 02 10 00 04 00 00 00 00 1C 03 Запись блока 17";
  for (auto _ : state) logger.Debug(text);
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    GetLogFile().SetEnabled(false);
    std::remove(BenchLogPath().c_str());
  }
}

BENCHMARK(BM_LogLines)->Threads(1)->Threads(8)->UseRealTime();

// The floor beside it: a finished line of the same length appended with one write call
// under one lock, with no time stamp, thread id or code page step.
void BM_BareWriteLines(benchmark::State& state) {
  static int fd = -1;
  static std::mutex lock;
  if (state.thread_index() == 0) {
    std::remove(BenchLogPath().c_str());
    fd = open(BenchLogPath().c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  }
  const std::string line =
      "[22.12.2026 03:29:04.123] [00012345] [DEBUG] TJTAGDevice -> 02 10 00 04 00 00 00 00 1C 03 "
      "\xC7\xE0\xEF\xE8\xF1\xFC \xE1\xEB\xEE\xEA\xE0 17\r\n";
  for (auto _ : state) {
    std::lock_guard guard(lock);
    ssize_t n = write(fd, line.data(), line.size());
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    close(fd);
    std::remove(BenchLogPath().c_str());
  }
}

BENCHMARK(BM_BareWriteLines)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
