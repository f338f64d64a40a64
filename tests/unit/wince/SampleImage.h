#pragma once
// Windows CE BIN images made for the tests (header, records with their checksums, the key
// string), and the reading of a stamp back, written from the image format and the
// transform table.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

#include "wince/PosImage.h"
#include "wince/StampKeys.h"

namespace sample {

inline std::string LE32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
  return s;
}

inline std::string Record(uint32_t address, const std::string& data) {
  return LE32(address) + LE32(static_cast<uint32_t>(data.size())) + LE32(ByteSum(data)) + data;
}

inline std::string Header() { return std::string("B000FF\n", 7) + LE32(0x80000000u) + LE32(0x1000u); }

// The last record: address 0, the entry point where a length would be, checksum 0.
inline std::string EndRecord() { return LE32(0) + LE32(0x80001000u) + LE32(0); }

// Records of filler around one that holds the key and eight stamp bytes, and the end record.
inline std::string Image(size_t filler = 3000) {
  std::string payload = std::string(40, 'x') + kImageKey + std::string(2, '\0') + std::string(8, '\x55') + "tail";
  std::string a(filler, '\0'), b(filler / 2, '\0');
  for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<char>(i * 7);
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>(i * 13);
  return Header() + Record(0x1000, a) + Record(0x2000, payload) + Record(0x3000, b) + EndRecord();
}

// Every record's checksum against its byte sum, as the boot loader checks them, up to the
// end record, which ends the file.
inline void ExpectChecksumsValid(std::string_view image) {
  size_t r = 15;
  int records = 0;
  for (;;) {
    ASSERT_LE(r + 12, image.size()) << "no end record";
    uint32_t address, len, sum;
    std::memcpy(&address, image.data() + r, 4);
    std::memcpy(&len, image.data() + r + 4, 4);
    std::memcpy(&sum, image.data() + r + 8, 4);
    if (address == 0 && sum == 0) break;
    ASSERT_LE(r + 12 + len, image.size());
    EXPECT_EQ(sum, ByteSum(image.data() + r + 12, len)) << "record at " << r;
    r += 12 + len;
    ++records;
  }
  EXPECT_EQ(r + 12, image.size());
  EXPECT_GT(records, 0);
}

// Inverse of Scramble: kinds 0 and 1 are their own inverse, kind 3 is undone by 33 more bits.
inline std::string Unscramble(std::string b) {
  for (int k = 0; k <= 3; ++k) {
    b = XorStrings(b, std::string(reinterpret_cast<const char*>(kStampKeys[k]), 8));
    if (k == 0 || k == 1) b = TransformBlock(b, k);
    if (k == 3) b = RotateLeft(b, 64 - 31);
  }
  return b;
}

// The plain stamp of an image, found after its key.
inline std::string StampOf(const std::string& image) {
  size_t e = image.find(kImageKey);
  return e == std::string::npos ? std::string() : Unscramble(image.substr(e + kImageKey.size() + 2, 8));
}

}  // namespace sample
