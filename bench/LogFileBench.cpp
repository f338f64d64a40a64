// Lines per second through the log writer with logging on, from one and from eight
// threads at once (the serial, TFTP and flashing workers all log). Each line takes the
// time stamp, the thread id, the code page conversion and one write call.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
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

}  // namespace
