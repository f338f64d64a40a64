// The image-size table: every image within its device's flash, none empty, none read to be
// judged, and the message naming the file and the limit.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "bootloader/ImageLimits.h"
#include "support/TestEnv.h"

namespace {

struct TLimitCase {
  TImageKind Kind;
  uint64_t Size;
  const char* Expected;  // a part of the message; nullptr: accepted
};

class ImageLimitsCases : public ::testing::TestWithParam<TLimitCase> {};

TEST_P(ImageLimitsCases, AcceptOnlyImagesThatFitTheirPlace) {
  const TLimitCase& c = GetParam();
  testenv::TTempFolder folder("vorlink-limits-");
  const std::string path = folder.Path + "/image.bin";
  { std::ofstream(path, std::ios::binary); }
  // Sparse where the system allows: the size is judged, the content never read.
  std::filesystem::resize_file(path, c.Size);

  const std::string problem = ImageFileProblem(c.Kind, path);
  if (!c.Expected) {
    EXPECT_EQ(problem, "");
    EXPECT_NO_THROW(CheckImageFile(c.Kind, path));
    return;
  }
  EXPECT_NE(problem.find(path), std::string::npos) << problem;
  EXPECT_NE(problem.find(c.Expected), std::string::npos) << problem;
  EXPECT_THROW(CheckImageFile(c.Kind, path), EImageRefused);
  // An image already read is judged alike.
  EXPECT_EQ(ImageSizeProblem(c.Kind, path, c.Size), problem);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImageLimitsCases,
    ::testing::Values(
        // NBoot runs up to EBoot's address
        TLimitCase{TImageKind::NBoot, 0x8000, nullptr},
        TLimitCase{TImageKind::NBoot, 0x8001, "не более 32768 байт (место до EBoot по адресу 0x8000)"},
        TLimitCase{TImageKind::NBoot, 0, "пуст: образ NBoot.bin должен занимать от 1 до 32768 байт"},
        // EBoot from 0x8000 to the end of the 704 KiB flash
        TLimitCase{TImageKind::EBoot, 704 * 1024 - 0x8000, nullptr},
        TLimitCase{TImageKind::EBoot, 704 * 1024 - 0x8000 + 1, "704 КБ"},
        TLimitCase{TImageKind::EBoot, 0, "пуст"},
        // the board's 64 KiB
        TLimitCase{TImageKind::Power, 1, nullptr},
        TLimitCase{TImageKind::Power, 64 * 1024, nullptr},
        TLimitCase{TImageKind::Power, 64 * 1024 + 1, "не более 65536 байт"},
        TLimitCase{TImageKind::Power, 0, "пуст"},
        // 2 GiB and 4 GiB + 1: sizes a 32-bit length would wrap, refused as they are
        TLimitCase{TImageKind::EBoot, 0x80000000ull, "2147483648 байт"},
        TLimitCase{TImageKind::Power, 0x100000001ull, "4294967297 байт"}));

TEST(ImageLimits, AMissingPathOrAFolderIsNoImage) {
  testenv::TTempFolder folder("vorlink-limits-");
  const std::string missing = folder.Path + "/NBoot.bin";
  EXPECT_EQ(ImageFileProblem(TImageKind::NBoot, missing), "Файл не найден, " + missing);
  EXPECT_EQ(ImageFileProblem(TImageKind::Power, folder.Path), "Файл " + folder.Path + " не является обычным файлом");
}

TEST(ImageLimits, TheTableHasEveryImageOnceWithItsAddress) {
  ASSERT_EQ(ImageLimits().size(), 3u);
  EXPECT_EQ(ImageLimit(TImageKind::NBoot).Address, 0u);
  EXPECT_EQ(ImageLimit(TImageKind::EBoot).Address, 0x8000u);
  EXPECT_EQ(ImageLimit(TImageKind::Power).Address, 0u);
  // NBoot's limit is EBoot's address: the two never overlap, and EBoot ends with the flash.
  EXPECT_EQ(ImageLimit(TImageKind::NBoot).Address + ImageLimit(TImageKind::NBoot).MaxSize,
            ImageLimit(TImageKind::EBoot).Address);
  EXPECT_EQ(ImageLimit(TImageKind::EBoot).Address + ImageLimit(TImageKind::EBoot).MaxSize, kBootRomFlashSize);
}

}  // namespace
