#pragma once
// BIN images for the image benchmarks, written to temporary files that are removed when the
// program ends: records of 1 MiB, most of random bytes and every fourth of zeros with a
// little data (as a real image's padding), the key string in the last record, the end
// record after it.

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "wince/PosImage.h"

namespace bench {

inline std::string LE32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
  return s;
}

// size random bytes, the same in every run: what a TFTP transfer sends, not an image.
inline std::string RandomBytes(size_t size) {
  std::string bytes(size, '\0');
  std::mt19937 rng(1);
  for (char& c : bytes) c = static_cast<char>(rng());
  return bytes;
}

inline std::string MakeBenchImage(size_t size) {
  std::string image = std::string("B000FF\n", 7) + LE32(0x80000000u) + LE32(static_cast<uint32_t>(size));
  const size_t recordData = 1u << 20;
  const std::string end = LE32(0) + LE32(0x80001000u) + LE32(0);
  uint32_t seed = 1;
  for (int n = 0; image.size() + 2 * (12 + recordData) + end.size() < size; ++n) {
    std::string data(recordData, '\0');
    if (n % 4 == 3)
      for (size_t i = 0; i < data.size(); i += 4096) data[i] = static_cast<char>(n);
    else
      for (char& c : data) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
    image += LE32(0x80000000u) + LE32(recordData) + LE32(ByteSum(data)) + data;
  }
  std::string last = std::string(100, 'z') + kImageKey + std::string(10, '\0');
  last += std::string(size - image.size() - 12 - last.size() - end.size(), 'q');
  image += LE32(0x81000000u) + LE32(static_cast<uint32_t>(last.size())) + LE32(ByteSum(last)) + last + end;
  return image;
}

// The files made, removed at exit.
class TBenchFiles {
 public:
  ~TBenchFiles() {
    for (const std::string& path : Paths) std::remove(path.c_str());
  }
  std::string Make(size_t size) {
    char path[] = "/tmp/vorlink-bench-nk-XXXXXX";
    int fd = mkstemp(path);
    close(fd);
    Paths.push_back(path);
    std::ofstream(path, std::ios::binary) << MakeBenchImage(size);
    return path;
  }

 private:
  std::vector<std::string> Paths;
};

// Sizes of real images and the ones around them, not only powers of two.
inline const std::vector<size_t>& BenchImageSizes() {
  static const std::vector<size_t> sizes = {(3u << 20) + 12345, (17u << 20) - 777, (33u << 20) + 5, 64u << 20,
                                            (65u << 20) + 4321};
  return sizes;
}

}  // namespace bench
