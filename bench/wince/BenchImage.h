#pragma once
// A 64 MiB BIN image with the key string in its last record, written to a temporary file.

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

#include "wince/PosImage.h"

inline std::string LE32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
  return s;
}

inline std::string MakeBenchImageFile(size_t size = 64u << 20) {
  std::string image = std::string("B000FF\n", 7) + LE32(0) + LE32(0);
  const size_t recordData = 1u << 20;
  uint32_t seed = 1;
  while (image.size() + 12 + recordData < size) {
    std::string data(recordData, '\0');
    for (char& c : data) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
    image += LE32(0x80000000u) + LE32(recordData) + LE32(ByteSum(data)) + data;
  }
  std::string last = std::string(100, 'z') + kImageKey + std::string(10, '\0');
  last += std::string(size - image.size() - 12 - last.size(), 'q');
  image += LE32(0x81000000u) + LE32(static_cast<uint32_t>(last.size())) + LE32(ByteSum(last)) + last;
  char path[] = "/tmp/vorlink-bench-nk-XXXXXX";
  int fd = mkstemp(path);
  close(fd);
  std::ofstream(path, std::ios::binary) << image;
  return path;
}
