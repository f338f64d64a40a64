/*
 * Tests loading a Windows CE image, finding the key string in it and writing a stamp behind the
 * key while the checksum of the record around it stays right. The images are small, built from a
 * 15-byte header, records with a 12-byte head and an end record, so expected offsets can be added
 * up by hand. Loading comes first, as it fixes the position of the checksum that ApplyStamp
 * corrects. The stamp's encoding and bit transforms are tested without an image.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "SampleImage.h"

namespace {

// Takes ints so that values above 127 need no cast at the call; a zero byte is appended like any
// other and does not end the string.
std::string Bytes(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s += static_cast<char>(b);
  return s;
}

using sample::EndRecord;
using sample::ExpectChecksumsValid;
using sample::Header;
using sample::LE32;
using sample::Record;
using sample::Unscramble;

std::string Key(bool lower = false) {
  std::string k = kImageKey;
  if (lower)
    for (char& c : k)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return k;
}

TImageStamp SampleStamp() {
  TImageStamp s;
  s.Serial = 1234;
  s.DeviceID = 3;
  s.Hour = 14;
  s.Minute = 5;
  s.Day = 9;
  s.Month = 3;
  s.Year = 11;
  return s;
}

}  // namespace

TEST(WincePosImage, StampBlockOfTheWorkedExample) {
  // Serial 1234 is 0x04D2, stored low byte first as D2 04. Hour 14 and year 11 become BCD 0x14 and
  // 0x11, not 0x0E and 0x0B.
  EXPECT_EQ(MakeStampBlock(SampleStamp()), Bytes({0xD2, 0x04, 0x03, 0x14, 0x05, 0x09, 0x03, 0x11}));
  for (int year : {0, 9, 10, 99}) {
    TImageStamp s;
    s.Year = static_cast<uint8_t>(year);
    uint8_t bcd = static_cast<uint8_t>(MakeStampBlock(s)[7]);
    EXPECT_EQ((bcd >> 4) * 10 + (bcd & 15), year);
    // Decoding alone would not prove BCD: a raw 0x0A also decodes to 0 * 10 + 10 = 10, so the low
    // digit is bounded too.
    EXPECT_LE(bcd & 15, 9);
  }
}

TEST(WincePosImage, TransformKinds) {
  const std::string block = Bytes({0x80, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3C});
  // Kind 0: the 64 bits in reverse order.
  EXPECT_EQ(TransformBlock(block, 0), Bytes({0x3C, 0, 0, 0, 0, 0, 0x80, 0x01}));
  // Kind 1: each half byte reversed in place: 1000 0000 -> 0001 0000, 0011 1100 -> 1100 0011.
  EXPECT_EQ(TransformBlock(block, 1), Bytes({0x10, 0x08, 0, 0, 0, 0, 0, 0xC3}));
  EXPECT_EQ(TransformBlock(block, 2), block);
  // Kind 3: rotate left by 31 bits of the big-endian 64-bit number.
  uint64_t v = 0x800100000000003CULL;
  // The shifts add up to 64, so the top 31 bits come back in at the bottom; the loop below writes
  // the high byte first.
  uint64_t rotated = (v << 31) | (v >> 33);
  std::string expected(8, '\0');
  for (int i = 0; i < 8; ++i) expected[i] = static_cast<char>(rotated >> (56 - 8 * i));
  EXPECT_EQ(TransformBlock(block, 3), expected);
  EXPECT_EQ(Unscramble(Scramble(block)), block);
}

TEST(WincePosImage, StampedImageKeepsEveryRecordChecksumRight) {
  struct Case {
    const char* name;
    bool lowerKey;
    int gap0, gap1;  // the two bytes between key and stamp, as the file has them
  };
  for (const Case& c : {Case{"upper key, zero gap", false, 0, 0}, Case{"lower key, zero gap", true, 0, 0},
                        Case{"gap bytes not zero", false, 0xAB, 0xCD}}) {
    SCOPED_TRACE(c.name);
    std::string payload = std::string(40, 'x') + Key(c.lowerKey) + Bytes({c.gap0, c.gap1}) +
                          Bytes({1, 2, 3, 4, 5, 6, 7, 8}) + std::string(30, 'y');
    std::string image = Header() + Record(0x1000, std::string(100, '\x11')) + Record(0x2000, payload) +
                        Record(0x3000, std::string(64, '\x22')) + EndRecord();
    TPosImage img;
    img.LoadFromString(image);
    EXPECT_EQ(img.Stamp, Bytes({1, 2, 3, 4, 5, 6, 7, 8}));
    // Record 2 starts at 15 + 112 = 127, after a 12-byte head and 100 data bytes, and its checksum
    // field lies 8 bytes into its own head: 135.
    EXPECT_EQ(img.ChecksumPos, 15u + 112u + 8u);
    img.ApplyStamp(SampleStamp());
    ExpectChecksumsValid(img.Data);
    // First byte after the 36-byte key: 215. The gap takes 215 and 216, the stamp 217 to 224. The
    // gap must end up zero even when loaded as AB CD, so the corrected checksum has to cover ten
    // changed bytes, not eight.
    size_t e = 15 + 112 + 12 + 40 + 36;
    const std::string_view stamped = img.Data;
    EXPECT_EQ(stamped.substr(e, 2), Bytes({0, 0}));
    EXPECT_EQ(Unscramble(std::string(stamped.substr(e + 2, 8))), MakeStampBlock(SampleStamp()));
    EXPECT_EQ(img.Data.size(), image.size());
    // Stamping again (a second load of the same copy) stays consistent.
    img.ApplyStamp(SampleStamp());
    ExpectChecksumsValid(img.Data);
  }
}

TEST(WincePosImage, KeyEndingInTheFirstRecordCorrectsChecksumAt23) {
  std::string image = Header() + Record(0, Key() + std::string(10, '\x7F')) + Record(1, "abc") + EndRecord();
  TPosImage img;
  img.LoadFromString(image);
  EXPECT_EQ(img.ChecksumPos, 23u);
  img.ApplyStamp(SampleStamp());
  ExpectChecksumsValid(img.Data);
}

// The places the check looks at, on small images whose offsets are easy to follow; the
// same check on the simulator's made images is in the integration tests.
TEST(WincePosImage, RefusesImagesItCannotStampOrSend) {
  const std::string key = Key();
  struct Case {
    const char* name;
    std::string image;
    const char* message;
  };
  // A first record holding the 36-byte key and ten more bytes ends at 15 + 12 + 46 = 73, the
  // offset in several messages. In the wrong checksum case the bytes of "ab" add up to 0x61 + 0x62
  // = 0xC3.
  const Case cases[] = {
      {"empty file", "", "Файл поврежден. Файл пуст."},
      {"shorter than the header", "B000FF\n", "Файл поврежден. Файл короче заголовка образа: 7 байт из 15."},
      {"no signature", std::string(15, 'B') + Record(0, key + std::string(10, '\0')) + EndRecord(),
       "Файл поврежден. В начале файла нет заголовка образа Windows CE (B000FF)."},
      {"no key", Header() + Record(0, std::string(200, 'K')) + EndRecord(),
       "Файл поврежден. Не найдена ключевая строка в файле."},
      {"only the end record", Header() + EndRecord(), "Файл поврежден. Не найдена ключевая строка в файле."},
      {"no end record", Header() + Record(0, key + std::string(10, '\0')),
       "Файл поврежден. Нет завершающей записи: файл кончается после записи 1 (смещение 73)."},
      {"bytes after the end record", Header() + Record(0, key + std::string(10, '\0')) + EndRecord() + "x",
       "Файл поврежден. После завершающей записи (смещение 73) ещё 1 байт."},
      {"a record header cut", Header() + Record(0, key + std::string(10, '\0')) + LE32(0),
       "Файл поврежден. Заголовок записи 2 (смещение 73) обрезан концом файла."},
      {"a record past the end", Header() + LE32(0x80000000u) + LE32(1000) + LE32(ByteSum(key)) + key,
       "Файл поврежден. Запись 1 (смещение 15, адрес 0x80000000) длиной 1000 байт выходит за конец файла (63 байт)."},
      {"a wrong checksum", Header() + Record(0, key + std::string(10, '\0')) + LE32(7) + LE32(2) + LE32(0x1234) + "ab" +
                               EndRecord(),
       "Файл поврежден. Запись 2 (смещение 73, адрес 0x00000007): контрольная сумма 0x00001234, а сумма её байт "
       "0x000000C3."},
      // The key ends in the header of the next record: no record holds it.
      {"key across a record header", Header() + Record(0, "abcd" + key.substr(0, 30)) + Record(0, key.substr(30)) +
                                         EndRecord(),
       "Файл поврежден. Не найдена ключевая строка в файле."},
      // The stamp would run into the next record's header.
      {"stamp past the record end", Header() + Record(0, key + std::string(4, '\0')) + Record(1, std::string(20, '\0')) +
                                        EndRecord(),
       "Файл поврежден. Место метки (смещение 27) выходит за пределы записи 1 (смещение 15)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPosImage img;
    try {
      img.LoadFromString(c.image);
      ADD_FAILURE() << "accepted";
    } catch (const Exception& e) {
      EXPECT_EQ(e.GetMessage(), c.message);
    }
    // A refused image must not stay behind in the object.
    EXPECT_TRUE(img.Data.empty());
  }
}

TEST(WincePosImage, TheStampMayEndWithItsRecord) {
  // Exactly ten bytes follow the key, just enough for gap and stamp. Record 1 fills 15 to 29, so
  // record 2 starts at 30, its data at 42, and the key, after "xy", at 44.
  const std::string image = Header() + Record(0, "abc") + Record(0x100, "xy" + Key() + std::string(10, '\0')) +
                            Record(0x200, "def") + EndRecord();
  TPosImage img;
  img.LoadFromString(image);
  const TImageInfo& info = img.GetInfo();
  EXPECT_EQ(info.Records, 3u);
  EXPECT_EQ(info.KeyRecord, 2u);
  EXPECT_EQ(info.KeyRecordOffset, 30u);
  EXPECT_EQ(info.KeyOffset, 44u);
  EXPECT_EQ(info.ImageStart, 0x80000000u);
  EXPECT_EQ(info.ImageLength, 0x1000u);
  EXPECT_EQ(info.Bytes, image.size());
  img.ApplyStamp(SampleStamp());
  ExpectChecksumsValid(img.Data);
}
