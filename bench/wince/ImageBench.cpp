// Loading an image (read, the whole check, the stamp) against a plain read of the same file
// into a buffer sized once from the file's size (goal: within 1.3x), for sizes from 3 to 65 MiB.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "BenchImage.h"

namespace {

bench::TBenchFiles Files;

const std::string& ImageFile(size_t size) {
  static std::map<size_t, std::string> paths;
  auto it = paths.find(size);
  if (it == paths.end()) it = paths.emplace(size, Files.Make(size)).first;
  return it->second;
}

// The floor: fstat, one buffer of the file's size, read() straight into it.
std::string PlainRead(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  struct stat st{};
  fstat(fd, &st);
  std::string data(static_cast<size_t>(st.st_size), '\0');
  size_t done = 0;
  for (ssize_t n; done < data.size() && (n = read(fd, data.data() + done, data.size() - done)) > 0;)
    done += static_cast<size_t>(n);
  close(fd);
  return data;
}

void BM_PlainRead(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  const std::string& file = ImageFile(size);
  for (auto _ : state) {
    std::string data = PlainRead(file);
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void BM_LoadAndStamp(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  const std::string& file = ImageFile(size);
  TImageStamp stamp{1234, 7, 14, 5, 9, 3, 26};
  for (auto _ : state) {
    TPosImage image;
    image.LoadFromFile(file);
    image.ApplyStamp(stamp);
    benchmark::DoNotOptimize(image.Data.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

// Each size's pair side by side, several repetitions each, so that the medians are compared
// (the allocator's state after one size changes what the next costs; run with
// --benchmark_enable_random_interleaving=true to mix the repetitions as well).
const bool kRegistered = [] {
  for (size_t size : bench::BenchImageSizes()) {
    for (auto [name, fn] : {std::pair{"BM_PlainRead", &BM_PlainRead}, std::pair{"BM_LoadAndStamp", &BM_LoadAndStamp}})
      benchmark::RegisterBenchmark(name, fn)
          ->Arg(static_cast<int64_t>(size))
          ->Unit(benchmark::kMillisecond)
          ->MinTime(0.5)
          ->Repetitions(5)
          ->ReportAggregatesOnly(true);
  }
  return true;
}();

}  // namespace
