// The check of an image as the file is read: the sums and the key search run on each piece
// as it arrives, in vector code chosen for the processor. Every code this processor runs is
// tried in turn, on images whose records, key and damage lie across the pieces' edges and the
// vector blocks' edges.
#include <gtest/gtest.h>

#include <fstream>

#include "core/Format.h"
#include "platform/Platform.h"
#include "support/TestEnv.h"
#include "wince/PosImage.h"

namespace {

std::string LE32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
  return s;
}

// The sum a byte at a time, apart from the code under test.
uint32_t PlainSum(std::string_view bytes) {
  uint32_t sum = 0;
  for (char c : bytes) sum += static_cast<unsigned char>(c);
  return sum;
}

// Filler full of near misses: ('D', 0) probes without the key before them, a UTF-16 "D" run
// and zeros, among bytes that change from place to place.
std::string Filler(size_t size, uint32_t seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245u + 12345u;
    bytes[i] = static_cast<char>(seed >> 16);
  }
  for (size_t i = 0; i + 40 < size; i += 997) bytes.replace(i, 8, std::string("D\0d\0D\0E\0", 8));
  return bytes;
}

// Header, records of the given data lengths (filler, the key put at file offset `keyAt`),
// end record.
std::string MakeImage(const std::vector<size_t>& lengths, size_t keyAt, const std::string& key = kImageKey) {
  std::string image = std::string("B000FF\n", 7) + LE32(0x80000000u) + LE32(0x1000u);
  std::vector<size_t> starts;
  for (size_t n = 0; n < lengths.size(); ++n) {
    starts.push_back(image.size());
    image += std::string(12, '\0') + Filler(lengths[n], static_cast<uint32_t>(n + 1));
  }
  image.replace(keyAt, key.size(), key);
  for (size_t n = 0; n < lengths.size(); ++n) {
    const std::string head = LE32(0x80000000u + static_cast<uint32_t>(n) * 0x100000u) +
                             LE32(static_cast<uint32_t>(lengths[n])) +
                             LE32(PlainSum(std::string_view(image).substr(starts[n] + 12, lengths[n])));
    image.replace(starts[n], 12, head);
  }
  return image + LE32(0) + LE32(0x80001000u) + LE32(0);
}

const char* Name(TScanLevel level) {
  switch (level) {
    case TScanLevel::Plain:
      return "plain";
    case TScanLevel::Sse2:
      return "SSE2";
    case TScanLevel::Avx2:
      return "AVX2";
    case TScanLevel::Avx512:
      return "AVX-512";
  }
  return "?";
}

class PosImageScan : public testing::Test {
 protected:
  void TearDown() override { UseScanLevel(ScanLevels().back()); }

  // The file's load: "" and the key's offset when taken, else the message.
  std::string Load(const std::string& image, size_t* keyOffset = nullptr) {
    const std::string path = Folder.Path + "/NK.bin";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << image;
    TPosImage loaded;
    try {
      loaded.LoadFromFile(path);
    } catch (const Exception& e) {
      EXPECT_TRUE(loaded.Data.empty());
      return e.GetMessage();
    }
    EXPECT_EQ(std::string_view(loaded.Data), image);
    if (keyOffset) *keyOffset = loaded.GetInfo().KeyOffset;
    return "";
  }

  testenv::TTempFolder Folder{"vorlink-image-scan-"};
};

// The ends of the first piece and of the second.
const size_t kEdges[] = {platform::kFirstReadPiece, platform::kFirstReadPiece + platform::kReadPiece};

TEST_F(PosImageScan, TheKeyIsFoundWhereverItLies) {
  std::string lower = kImageKey;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  // Across the ends of the pieces, as the file is read.
  for (size_t edge : kEdges)
    for (size_t at = edge - kImageKey.size() - 2; at <= edge + 2; ++at) {
      SCOPED_TRACE(at);
      const std::string image = MakeImage({kEdges[1] + 100}, at, at % 2 ? lower : kImageKey);
      for (TScanLevel level : ScanLevels()) {
        SCOPED_TRACE(Name(level));
        UseScanLevel(level);
        size_t found = 0;
        ASSERT_EQ(Load(image, &found), "");
        EXPECT_EQ(found, at);
      }
    }
  // At every place of the first vector blocks of a record and at its end, checked whole.
  for (size_t at = 27; at < 27 + 600; ++at) {
    SCOPED_TRACE(at);
    const std::string image = MakeImage({650}, at, at % 2 ? lower : kImageKey);
    for (TScanLevel level : ScanLevels()) {
      SCOPED_TRACE(Name(level));
      UseScanLevel(level);
      ASSERT_EQ(CheckImage(image).KeyOffset, at);
    }
  }
}

TEST_F(PosImageScan, RecordsAcrossThePiecesAndTheKeyAtTheVeryEnd) {
  const size_t first = platform::kFirstReadPiece - 27 - 5;  // the next header across the first edge
  const size_t second = kEdges[1] - (27 + first + 12) + 1;  // ends one byte past the second edge
  const std::vector<size_t> lengths = {first, second, 1000, 3, 700};
  const size_t end = 15 + 12 * lengths.size() + first + second + 1000 + 3 + 700;
  const size_t keyAt = end - kImageKey.size() - 10;  // key and stamp end the last record
  for (TScanLevel level : ScanLevels()) {
    SCOPED_TRACE(Name(level));
    UseScanLevel(level);
    size_t found = 0;
    const std::string image = MakeImage(lengths, keyAt);
    ASSERT_EQ(Load(image, &found), "");
    EXPECT_EQ(found, keyAt);
    // The same bytes checked whole, with no pieces.
    EXPECT_EQ(CheckImage(image).Records, lengths.size());
  }
}

TEST_F(PosImageScan, ADamagedByteIsFoundInEveryPiece) {
  const std::vector<size_t> lengths = {kEdges[1] + 500};
  const size_t size = 15 + 12 + lengths[0] + 12;
  const size_t keyAt = 1000;
  for (TScanLevel level : ScanLevels()) {
    SCOPED_TRACE(Name(level));
    UseScanLevel(level);
    for (size_t at : {size_t{27}, kEdges[0] - 1, kEdges[0], kEdges[1] - 1, kEdges[1], size - 13}) {
      SCOPED_TRACE(at);
      std::string image = MakeImage(lengths, keyAt);
      const uint32_t sum = PlainSum(std::string_view(image).substr(27, lengths[0]));
      image[at] = static_cast<char>(image[at] ^ 0x5A);
      const uint32_t damaged = PlainSum(std::string_view(image).substr(27, lengths[0]));
      EXPECT_EQ(Load(image), Format("Файл поврежден. Запись 1 (смещение 15, адрес 0x80000000): контрольная сумма "
                                    "0x%08X, а сумма её байт 0x%08X.",
                                    sum, damaged));
    }
  }
}

TEST(PosImageScanSums, EveryCodeSumsAsBytesAddUp) {
  const std::string bytes = Filler(4096, 7) + std::string(700, '\xFF');
  for (TScanLevel level : ScanLevels()) {
    SCOPED_TRACE(Name(level));
    UseScanLevel(level);
    for (size_t from : {0, 1, 27, 63})
      for (size_t n = 0; n < 1200; n += 7) {
        const std::string_view part = std::string_view(bytes).substr(from, n);
        ASSERT_EQ(ByteSum(part), PlainSum(part)) << from << " " << n;
      }
    const std::string_view ff = std::string_view(bytes).substr(4096);
    EXPECT_EQ(ByteSum(ff), 700u * 255u);
  }
  UseScanLevel(ScanLevels().back());
}

}  // namespace
