#include "wince/PosImage.h"

#include <algorithm>
#include <functional>

#include "platform/Platform.h"
#include "wince/StampKeys.h"

namespace {

constexpr size_t kHeaderSize = 15;   // signature and two 32-bit numbers
constexpr size_t kRecordHead = 12;   // address, length, checksum
constexpr size_t kStampSpan = 10;    // two gap bytes, then the eight stamp bytes

std::string MakeKey() {
  const char text[] = "KELVOTEK EMBEDDED";
  std::string key;
  for (const char* p = text; *p; ++p) {
    key += *p;
    key += '\0';
  }
  key.append(2, '\0');
  return key;
}

uint32_t ReadLE32(const std::string& s, size_t pos) {
  return static_cast<uint32_t>(static_cast<unsigned char>(s[pos])) |
         static_cast<uint32_t>(static_cast<unsigned char>(s[pos + 1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(s[pos + 2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(s[pos + 3])) << 24;
}

void WriteLE32(std::string& s, size_t pos, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[pos + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

inline char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

}  // namespace

const std::string kImageKey = MakeKey();

uint32_t ByteSum(const char* data, size_t size) {
  uint32_t sum = 0;
  for (size_t i = 0; i < size; ++i) sum += static_cast<unsigned char>(data[i]);
  return sum;
}

uint8_t ToBCD(int value) { return static_cast<uint8_t>(((value / 10) % 10) << 4 | (value % 10)); }

uint8_t ReverseBits(uint8_t value) {
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i)
    if (value & (1u << i)) r |= static_cast<uint8_t>(0x80u >> i);
  return r;
}

std::string XorStrings(const std::string& a, const std::string& b) {
  std::string r(std::min(a.size(), b.size()), '\0');
  for (size_t i = 0; i < r.size(); ++i) r[i] = static_cast<char>(a[i] ^ b[i]);
  return r;
}

std::string RotateLeft(const std::string& block, int bits) {
  std::string r = block;
  for (int n = 0; n < bits; ++n) {
    // One bit at a time: the top bit of byte 0 enters as the lowest bit of the last byte.
    unsigned carry = (static_cast<unsigned char>(r[0]) >> 7) & 1u;
    for (size_t i = r.size(); i-- > 0;) {
      unsigned b = static_cast<unsigned char>(r[i]);
      r[i] = static_cast<char>(((b << 1) | carry) & 0xFF);
      carry = (b >> 7) & 1u;
    }
  }
  return r;
}

std::string TransformBlock(const std::string& block, int kind) {
  std::string r = block;
  switch (kind) {
    case 0:
      for (size_t i = 0; i < 8; ++i) r[i] = static_cast<char>(ReverseBits(static_cast<uint8_t>(block[7 - i])));
      break;
    case 1:
      for (size_t i = 0; i < 8; ++i) {
        uint8_t b = ReverseBits(static_cast<uint8_t>(block[i]));
        // Full reversal swaps the halves too; swapping them back leaves each reversed in place.
        r[i] = static_cast<char>(static_cast<uint8_t>(b << 4 | b >> 4));
      }
      break;
    case 2:
      break;
    case 3:
      r = RotateLeft(block, 31);
      break;
  }
  return r;
}

std::string Scramble(const std::string& block) {
  std::string r = block;
  for (int k = 3; k >= 0; --k)
    r = XorStrings(TransformBlock(r, k), std::string(reinterpret_cast<const char*>(kStampKeys[k]), 8));
  return r;
}

std::string MakeStampBlock(const TImageStamp& s) {
  std::string r(8, '\0');
  r[0] = static_cast<char>(s.Serial & 0xFF);
  r[1] = static_cast<char>(s.Serial >> 8);
  r[2] = static_cast<char>(s.DeviceID);
  r[3] = static_cast<char>(ToBCD(s.Hour));
  r[4] = static_cast<char>(ToBCD(s.Minute));
  r[5] = static_cast<char>(ToBCD(s.Day));
  r[6] = static_cast<char>(ToBCD(s.Month));
  r[7] = static_cast<char>(ToBCD(s.Year));
  return r;
}

void TPosImage::LoadFromFile(const std::string& fileName) {
  GetLogger().Debug("LoadFromFile " + fileName);
  Data = platform::ReadWholeFile(fileName);
  ParseImage();
}

void TPosImage::LoadFromString(std::string data) {
  Data = std::move(data);
  ParseImage();
}

size_t TPosImage::FindKey() const {
  // Case-insensitive search in place: a 64 MiB image is not copied to upper-case it.
  auto hash = [](char c) { return std::hash<char>()(UpperAscii(c)); };
  auto equal = [](char a, char b) { return UpperAscii(a) == UpperAscii(b); };
  std::boyer_moore_horspool_searcher searcher(kImageKey.begin(), kImageKey.end(), hash, equal);
  auto it = std::search(Data.begin(), Data.end(), searcher);
  if (it == Data.end()) throw Exception("Файл поврежден. Не найдена ключевая строка в файле.");
  return static_cast<size_t>(it - Data.begin()) + kImageKey.size();
}

void TPosImage::ParseImage() {
  const size_t e = FindKey();
  // The walk over the records, in 64 bits so that a wild length cannot wrap.
  uint64_t r = kHeaderSize;
  bool found = false;
  while (r + kRecordHead <= Data.size()) {
    uint64_t end = r + kRecordHead + ReadLE32(Data, static_cast<size_t>(r) + 4);
    if (e <= end) {
      found = true;
      // The two gap bytes and the stamp must lie in this record's data, or the corrected
      // checksum would not be the record's byte sum.
      if (e < r + kRecordHead || e + kStampSpan > end || e + kStampSpan > Data.size())
        throw Exception("Файл поврежден. Место метки выходит за пределы записи образа.");
      ChecksumPos = static_cast<uint32_t>(r + 8);
      RecordChecksum = ReadLE32(Data, ChecksumPos);
      break;
    }
    r = end;
  }
  // Refused before anything is sent: there would be no checksum to correct.
  if (!found) throw Exception("Файл поврежден. Ключевая строка не лежит ни в одной записи образа.");
  KeyEnd = e;
  Stamp = Data.substr(e + 2, 8);
  OldStampSum = ByteSum(Stamp);
  OldGapSum = ByteSum(Data.data() + e, 2);
}

void TPosImage::ApplyStamp(const TImageStamp& stamp) {
  if (KeyEnd == 0) ParseImage();  // Data set by hand: locate (or refuse) first
  const size_t e = KeyEnd;
  Stamp = MakeStampBlock(stamp);
  std::string s = Scramble(Stamp);
  Data[e] = '\0';
  Data[e + 1] = '\0';
  Data.replace(e + 2, 8, s);
  RecordChecksum = RecordChecksum - OldStampSum - OldGapSum + ByteSum(s);
  WriteLE32(Data, ChecksumPos, RecordChecksum);
  // A second stamp of the same image corrects from what is there now.
  OldStampSum = ByteSum(s);
  OldGapSum = 0;
}
