// The check of the Windows CE load on the images vorlink-sim makes (make-images, as the
// tests and the demos use them), whole and damaged in the ways a copy or a download goes
// wrong, and on what is no file at all: each is refused with what is wrong, at once.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "core/Format.h"
#include "support/ReadAll.h"
#include "support/SimProcess.h"
#include "support/TestEnv.h"
#include "wince/PosImage.h"

namespace {

uint32_t Le32(const std::string& s, size_t pos) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s[pos + static_cast<size_t>(i)]);
  return v;
}

std::string Put32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
  return s;
}

// A made image taken apart into its records, to be put together again with a change.
struct TMadeImage {
  struct TRecord {
    uint32_t Address;
    std::string Data;
  };
  std::string Header;
  std::vector<TRecord> Records;
  std::string End;

  explicit TMadeImage(const std::string& image) : Header(image.substr(0, 15)) {
    size_t r = 15;
    while (!(Le32(image, r) == 0 && Le32(image, r + 8) == 0)) {
      Records.push_back({Le32(image, r), image.substr(r + 12, Le32(image, r + 4))});
      r += 12 + Records.back().Data.size();
    }
    End = image.substr(r);
  }
  // Every record with its right checksum.
  std::string Bytes() const {
    std::string image = Header;
    for (const TRecord& record : Records)
      image += Put32(record.Address) + Put32(static_cast<uint32_t>(record.Data.size())) +
               Put32(ByteSum(record.Data)) + record.Data;
    return image + End;
  }
  // Record n (from 1) cut in two after `at` bytes of its data.
  void Split(size_t n, size_t at) {
    TRecord& record = Records[n - 1];
    TRecord tail{record.Address + static_cast<uint32_t>(at), record.Data.substr(at)};
    record.Data.resize(at);
    Records.insert(Records.begin() + static_cast<std::ptrdiff_t>(n), tail);
  }
  // Where record n (from 1) starts.
  size_t Offset(size_t n) const {
    size_t r = 15;
    for (size_t i = 1; i < n; ++i) r += 12 + Records[i - 1].Data.size();
    return r;
  }
  size_t KeyRecord() const {
    for (size_t i = 0; i < Records.size(); ++i)
      if (Records[i].Data.find(kImageKey) != std::string::npos) return i + 1;
    return 0;
  }
};

class ImageCheck : public testing::Test {
 protected:
  void SetUp() override {
    std::string output;
    ASSERT_EQ(SimProcess::MakeImages(Folder.Path, &output), 0) << output;
    Good = testfile::ReadAll(Folder.Path + "/NK.bin");
  }
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = Folder.Path + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // The message LoadFromFile raises for the file, or "" when it takes it.
  static std::string Refusal(const std::string& path, TPosImage& image) {
    try {
      image.LoadFromFile(path);
      return "";
    } catch (const Exception& e) {
      return e.GetMessage();
    }
  }

  testenv::TTempFolder Folder{"vorlink-image-check-"};
  std::string Good;
};

TEST_F(ImageCheck, MadeImagesWholeAndDamaged) {
  const TMadeImage made(Good);
  const size_t n = made.Records.size(), k = made.KeyRecord();
  ASSERT_GE(n, 6u);
  ASSERT_EQ(k, 3u);
  const size_t keyAt = made.Offset(k) + 12 + made.Records[k - 1].Data.find(kImageKey);
  auto with = [&](const std::function<void(TMadeImage&)>& change) {
    TMadeImage copy = made;
    change(copy);
    return copy.Bytes();
  };
  auto cut = [&](size_t size) { return Good.substr(0, size); };
  const std::string damaged = "Файл поврежден. ";

  const struct {
    const char* Name;
    std::string Bytes;
    std::string Message;  // empty: taken
  } cases[] = {
      {"as made", Good, ""},
      {"cut inside the header", cut(10), damaged + "Файл короче заголовка образа: 10 байт из 15."},
      {"cut inside the second record's header", cut(made.Offset(2) + 5),
       damaged + Format("Заголовок записи 2 (смещение %zu) обрезан концом файла.", made.Offset(2))},
      {"cut inside the fourth record's data", cut(made.Offset(4) + 12 + 100),
       damaged + Format("Запись 4 (смещение %zu, адрес 0x%08X) длиной %zu байт выходит за конец файла (%zu байт).",
                        made.Offset(4), made.Records[3].Address, made.Records[3].Data.size(), made.Offset(4) + 112)},
      {"cut before the end record", cut(Good.size() - 12),
       damaged + Format("Нет завершающей записи: файл кончается после записи %zu (смещение %zu).", n,
                        Good.size() - 12)},
      {"cut inside the end record", cut(Good.size() - 4),
       damaged + Format("Заголовок записи %zu (смещение %zu) обрезан концом файла.", n + 1, Good.size() - 12)},
      {"a record past the end",
       Good.substr(0, made.Offset(5) + 4) + Put32(0x7FFFFFFF) + Good.substr(made.Offset(5) + 8),
       damaged + Format("Запись 5 (смещение %zu, адрес 0x%08X) длиной 2147483647 байт выходит за конец файла (%zu байт).",
                        made.Offset(5), made.Records[4].Address, Good.size())},
      {"a byte changed in the sixth record",
       [&] {
         std::string b = Good;
         b[made.Offset(6) + 12 + 77] ^= 0x40;
         return b;
       }(),
       damaged + Format("Запись 6 (смещение %zu, адрес 0x%08X): контрольная сумма 0x%08X, а сумма её байт 0x%08X.",
                        made.Offset(6), made.Records[5].Address, ByteSum(made.Records[5].Data),
                        ByteSum(made.Records[5].Data) +
                            (static_cast<uint8_t>(Good[made.Offset(6) + 12 + 77] ^ 0x40) -
                             static_cast<uint8_t>(Good[made.Offset(6) + 12 + 77])))},
      {"no key", with([](TMadeImage& m) { m.Records[2].Data.replace(m.Records[2].Data.find(kImageKey), 1, "Q"); }),
       damaged + "Не найдена ключевая строка в файле."},
      {"key at its record's end, stamp in the next",
       with([](TMadeImage& m) { m.Split(3, m.Records[2].Data.find(kImageKey) + kImageKey.size()); }),
       damaged + Format("Место метки (смещение %zu) выходит за пределы записи 3 (смещение %zu).", keyAt, made.Offset(3))},
      {"stamp at its record's end",
       with([](TMadeImage& m) { m.Split(3, m.Records[2].Data.find(kImageKey) + kImageKey.size() + 10); }), ""},
      {"no records", made.Header + made.End, damaged + "Не найдена ключевая строка в файле."},
      {"bytes after the end record", Good + "tail",
       damaged + Format("После завершающей записи (смещение %zu) ещё 4 байт.", Good.size() - 12)},
      {"garbage", Good.substr(Good.size() / 2, 4096), damaged + "В начале файла нет заголовка образа Windows CE (B000FF)."},
      {"0 bytes", "", damaged + "Файл пуст."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = Write("case.bin", c.Bytes);
    TPosImage image;
    EXPECT_EQ(Refusal(path, image), c.Message);
    if (c.Message.empty()) {
      EXPECT_EQ(std::string_view(image.Data), c.Bytes);
      EXPECT_EQ(image.GetInfo().KeyRecord, 3u);
      EXPECT_EQ(image.GetInfo().KeyOffset, keyAt);
    } else {
      EXPECT_TRUE(image.Data.empty());
    }
  }
  TPosImage image;
  ASSERT_EQ(Refusal(Folder.Path + "/NK.bin", image), "");
  EXPECT_EQ(image.GetInfo().Records, n);
  EXPECT_EQ(image.GetInfo().Bytes, Good.size());
  EXPECT_EQ(image.GetInfo().ImageStart, Le32(Good, 7));
  EXPECT_EQ(image.GetInfo().ImageLength, Le32(Good, 11));
}

// A FIFO would block the read until something writes to it; a folder or a device is no
// image either. Each is refused before it is opened.
TEST_F(ImageCheck, WhatIsNoRegularFileIsRefusedAtOnce) {
  const std::string fifo = Folder.Path + "/fifo.bin";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string missing = Folder.Path + "/missing/NK.bin";
  const struct {
    std::string Path;
    std::string Message;
  } cases[] = {
      {fifo, "Файл " + fifo + " не является обычным файлом"},
      {Folder.Path, "Файл " + Folder.Path + " не является обычным файлом"},
      {"/dev/null", "Файл /dev/null не является обычным файлом"},
      {missing, "Файл не найден, " + missing},
  };
  for (const auto& c : cases) {
    TPosImage image;
    EXPECT_EQ(Refusal(c.Path, image), c.Message);
  }
}

// Offsets and lengths of a BIN image are 32-bit: a larger file is refused by its size, before
// a buffer is taken for it (a sparse file: nothing is on the disk).
TEST_F(ImageCheck, AFileBeyondFourGigabytesIsRefusedByItsSize) {
  const std::string path = Folder.Path + "/large.bin";
  ASSERT_EQ(truncate(Write("large.bin", Good).c_str(), (off_t{1} << 32) + 1), 0);
  TPosImage image;
  EXPECT_EQ(Refusal(path, image),
            "Файл поврежден. Файл больше 4 ГБ (4294967297 байт): в образе Windows CE места и длины 32-битные.");
}

}  // namespace
