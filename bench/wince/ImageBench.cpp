// Loading and stamping a 64 MiB image against plainly reading the file (goal: within 2x).
#include <benchmark/benchmark.h>

#include "BenchImage.h"
#include "platform/Platform.h"

namespace {

const std::string& ImageFile() {
  static const std::string path = MakeBenchImageFile();
  return path;
}

void BM_ReadFile(benchmark::State& state) {
  for (auto _ : state) {
    std::string data = platform::ReadWholeFile(ImageFile());
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (64 << 20));
}

void BM_LoadAndStamp(benchmark::State& state) {
  TImageStamp stamp{1234, 7, 14, 5, 9, 3, 26};
  for (auto _ : state) {
    TPosImage image;
    image.LoadFromFile(ImageFile());
    image.ApplyStamp(stamp);
    benchmark::DoNotOptimize(image.Data.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (64 << 20));
}

}  // namespace

BENCHMARK(BM_ReadFile)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_LoadAndStamp)->Unit(benchmark::kMillisecond)->MinTime(2);
