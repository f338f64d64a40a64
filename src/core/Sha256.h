#pragma once
// SHA-256 (FIPS 180-4), for the checksums a service engineer compares: of each image file
// written, in the closing line, the journal and the CLI's JSON.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class TSha256 {
 public:
  using TDigest = std::array<uint8_t, 32>;

  TSha256();
  void Update(const void* data, size_t size);
  void Update(const std::string& bytes) { Update(bytes.data(), bytes.size()); }
  // The digest of everything given; the object is spent afterwards (make a new one).
  TDigest Final();

 private:
  void Block(const uint8_t* block);

  std::array<uint32_t, 8> State;
  std::array<uint8_t, 64> Buffer{};
  size_t Buffered = 0;
  uint64_t Length = 0;  // bytes given so far
};

// 64 lowercase hexadecimal digits.
std::string Sha256Hex(std::string_view bytes);
std::string DigestHex(const TSha256::TDigest& digest);
