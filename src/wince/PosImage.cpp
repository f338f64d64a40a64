#include "wince/PosImage.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/Format.h"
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

uint32_t ReadLE32(const char* p) {
  return static_cast<uint32_t>(static_cast<unsigned char>(p[0])) |
         static_cast<uint32_t>(static_cast<unsigned char>(p[1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(p[2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(p[3])) << 24;
}

void WriteLE32(std::string& s, size_t pos, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[pos + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

inline char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

constexpr size_t npos = std::string::npos;

// The key is searched for by its last letter and the zero after it, ('D', 0) at kProbe of
// each place; only where both are found is the whole key compared. Sixty-four places at a
// time where the processor allows it: the whole image is searched before a load.
constexpr size_t kProbe = 32;

bool KeyAt(const char* data, size_t s) {
  for (size_t i = 0; i < kImageKey.size(); ++i)
    if (UpperAscii(data[s + i]) != kImageKey[i]) return false;
  return true;
}

// The first place from `from` on where the whole key (any letter case) lies within
// data[0, available), or npos; `from` becomes the first place not looked at yet.
size_t SearchKey(const char* data, size_t available, size_t& from) {
  const size_t keySize = kImageKey.size();
  const auto* t = reinterpret_cast<const uint8_t*>(data);
  size_t q = from + kProbe;  // the probe of the place from
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), lowerD = _mm_set1_epi8('d'), caseBit = _mm_set1_epi8(0x20);
  auto probes = [&](size_t at) {  // bit i: the probe at + i is a 'D' or 'd' and a zero
    const __m128i letters = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + at));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + at + 1));
    return static_cast<unsigned>(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(letters, caseBit), lowerD), _mm_cmpeq_epi8(next, zero))));
  };
  // 64 probes a round while the last of their places still fits; a round without a
  // candidate, by far the most, costs one branch.
  const size_t tail = keySize - kProbe - 1;
  for (; q + 64 + tail <= available; q += 64) {
    const unsigned m0 = probes(q), m1 = probes(q + 16), m2 = probes(q + 32), m3 = probes(q + 48);
    if ((m0 | m1 | m2 | m3) == 0) continue;
    for (uint64_t mask = m0 | uint64_t{m1} << 16 | uint64_t{m2} << 32 | uint64_t{m3} << 48; mask != 0;
         mask &= mask - 1) {
      const size_t s = q + static_cast<size_t>(__builtin_ctzll(mask)) - kProbe;
      if (KeyAt(data, s)) {
        from = s;
        return s;
      }
    }
  }
#endif
  for (; q + (keySize - kProbe) <= available; ++q)
    if (t[q + 1] == 0 && UpperAscii(static_cast<char>(t[q])) == 'D' && KeyAt(data, q - kProbe)) {
      from = q - kProbe;
      return from;
    }
  from = q - kProbe;
  return npos;
}

// Positions and lengths in a BIN image are 32-bit: a larger file is none, and is refused
// by its size before a buffer is taken for it.
void RefuseOversize(uint64_t size) {
  if (size > UINT32_MAX)
    throw Exception(Format("Файл поврежден. Файл больше 4 ГБ (%llu байт): в образе Windows CE места и длины 32-битные.",
                           static_cast<unsigned long long>(size)));
}

// The check of CheckImage, fed as the file comes in: each piece is summed and searched
// while it is still in the cache. A problem is kept, not raised, and ends the reading there
// (a damaged image is not read to its end); Finish raises it.
class TImageScan {
 public:
  // data[0, available) has arrived; false once something is wrong.
  bool Advance(const char* data, size_t available) {
    if (!HeaderSeen && available >= kHeaderSize) {
      HeaderSeen = true;
      if (std::string(data, 7) != "B000FF\n") Problem = "В начале файла нет заголовка образа Windows CE (B000FF).";
    }
    if (!Problem.empty()) return false;
    if (Key == npos) Key = SearchKey(data, available, SearchFrom);
    WalkRecords(data, available, false);
    return Problem.empty();
  }

  // data[0, size) is all that was read: the whole file, unless Advance found a problem.
  TImageInfo Finish(const char* data, size_t size) {
    if (!Problem.empty()) throw Exception("Файл поврежден. " + Problem);
    RefuseOversize(size);
    if (size == 0) throw Exception("Файл поврежден. Файл пуст.");
    if (size < kHeaderSize)
      throw Exception(Format("Файл поврежден. Файл короче заголовка образа: %zu байт из %zu.", size, kHeaderSize));
    Advance(data, size);
    WalkRecords(data, size, true);
    if (!Problem.empty()) throw Exception("Файл поврежден. " + Problem);
    if (Key == npos) throw Exception("Файл поврежден. Не найдена ключевая строка в файле.");

    TImageInfo info;
    info.Bytes = size;
    info.ImageStart = ReadLE32(data + 7);
    info.ImageLength = ReadLE32(data + 11);
    info.Records = Count;
    info.KeyOffset = Key;
    // Which record holds the key: the headers walked again, without the sums.
    size_t r = kHeaderSize;
    for (uint32_t n = 1; n <= Count; ++n) {
      const size_t from = r + kRecordHead, to = from + ReadLE32(data + r + 4);
      if (Key >= from && Key < to) {
        if (Key + kImageKey.size() + kStampSpan > to)
          throw Exception(Format("Файл поврежден. Место метки (смещение %zu) выходит за пределы записи %u "
                                 "(смещение %zu).",
                                 Key, n, r));
        info.KeyRecord = n;
        info.KeyRecordOffset = r;
        return info;
      }
      r = to;
    }
    throw Exception(Format("Файл поврежден. Ключевая строка (смещение %zu) не лежит ни в одной записи образа.", Key));
  }

 private:
  // Everything below `available` may be looked at; `last`: that is the whole file.
  void WalkRecords(const char* data, size_t available, bool last) {
    while (!Ended && Problem.empty()) {
      if (!HaveHead) {
        if (Record + kRecordHead > available) {
          if (!last) return;
          Problem = Record == available
                        ? Format("Нет завершающей записи: файл кончается после записи %u (смещение %zu).", Count,
                                 Record)
                        : Format("Заголовок записи %u (смещение %zu) обрезан концом файла.", Count + 1, Record);
          return;
        }
        Address = ReadLE32(data + Record);
        Length = ReadLE32(data + Record + 4);
        Checksum = ReadLE32(data + Record + 8);
        // The end record: address 0 and checksum 0, its length is the entry point.
        if (Address == 0 && Checksum == 0) {
          Ended = true;
          if (last && Record + kRecordHead != available) After(available);
          return;
        }
        HaveHead = true;
        Summed = 0;
        Sum = 0;
      }
      const size_t from = Record + kRecordHead;
      const uint64_t to = static_cast<uint64_t>(from) + Length;
      if (to > available && last) {
        Problem = Format("Запись %u (смещение %zu, адрес 0x%08X) длиной %u байт выходит за конец файла (%zu байт).",
                         Count + 1, Record, Address, Length, available);
        return;
      }
      const size_t upto = static_cast<size_t>(std::min<uint64_t>(to, available));
      Sum += ByteSum(data + from + Summed, upto - from - Summed);
      Summed = upto - from;
      if (upto < to) return;
      if (Sum != Checksum) {
        Problem = Format("Запись %u (смещение %zu, адрес 0x%08X): контрольная сумма 0x%08X, а сумма её байт 0x%08X.",
                         Count + 1, Record, Address, Checksum, Sum);
        return;
      }
      ++Count;
      Record = static_cast<size_t>(to);
      HaveHead = false;
    }
    if (Ended && last && Problem.empty() && Record + kRecordHead != available) After(available);
  }

  void After(size_t size) {
    Problem = Format("После завершающей записи (смещение %zu) ещё %zu байт.", Record, size - Record - kRecordHead);
  }

  // Records: the one whose header starts at Record, and how much of its data is summed.
  size_t Record = kHeaderSize;
  bool HaveHead = false;
  uint32_t Address = 0, Length = 0, Checksum = 0;
  size_t Summed = 0;
  uint32_t Sum = 0;
  uint32_t Count = 0;  // records checked
  bool Ended = false;
  bool HeaderSeen = false;
  std::string Problem;
  // The key: where it is, or the next place to look.
  size_t Key = npos;
  size_t SearchFrom = 0;
};

}  // namespace

const std::string kImageKey = MakeKey();

uint32_t ByteSum(const char* data, size_t size) {
  uint64_t sum = 0;
  size_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time, four sums at once: the whole image is summed before a load.
  const __m128i zero = _mm_setzero_si128();
  __m128i acc[4] = {zero, zero, zero, zero};
  for (; i + 64 <= size; i += 64)
    for (int k = 0; k < 4; ++k)
      acc[k] = _mm_add_epi64(acc[k], _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 16 * k)), zero));
  __m128i total = _mm_add_epi64(_mm_add_epi64(acc[0], acc[1]), _mm_add_epi64(acc[2], acc[3]));
  sum = static_cast<uint64_t>(_mm_cvtsi128_si64(total)) +
        static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(total, total)));
#endif
  for (; i < size; ++i) sum += static_cast<unsigned char>(data[i]);
  return static_cast<uint32_t>(sum);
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

TImageInfo CheckImage(const std::string& data) {
  TImageScan scan;
  return scan.Finish(data.data(), data.size());
}

void TPosImage::LoadFromFile(const std::string& fileName) {
  GetLogger().Debug("LoadFromFile " + fileName);
  Data.clear();
  Data.shrink_to_fit();  // the last image goes before the next is read
  KeyEnd = 0;
  bool regular = false;
  uint64_t size = 0;
  if (!platform::FileSizeOf(fileName, regular, size)) throw Exception("Файл не найден, " + fileName);
  if (!regular) throw Exception(Format("Файл %s не является обычным файлом", fileName.c_str()));
  RefuseOversize(size);
  TImageScan scan;
  std::string data = platform::ReadWholeFile(fileName, [&](const char* d, size_t n) { return scan.Advance(d, n); });
  const TImageInfo info = scan.Finish(data.data(), data.size());
  Data = std::move(data);
  Accept(info);
}

void TPosImage::LoadFromString(std::string data) {
  KeyEnd = 0;
  const TImageInfo info = CheckImage(data);
  Data = std::move(data);
  Accept(info);
}

size_t TPosImage::FindKey() const {
  size_t from = 0;
  size_t at = SearchKey(Data.data(), Data.size(), from);
  if (at == npos) throw Exception("Файл поврежден. Не найдена ключевая строка в файле.");
  return at + kImageKey.size();
}

void TPosImage::Accept(const TImageInfo& info) {
  Info = info;
  KeyEnd = info.KeyOffset + kImageKey.size();
  ChecksumPos = static_cast<uint32_t>(info.KeyRecordOffset + 8);
  RecordChecksum = ReadLE32(Data.data() + ChecksumPos);
  Stamp = Data.substr(KeyEnd + 2, 8);
  OldStampSum = ByteSum(Stamp);
  OldGapSum = ByteSum(Data.data() + KeyEnd, 2);
}

void TPosImage::ApplyStamp(const TImageStamp& stamp) {
  if (KeyEnd == 0) Accept(CheckImage(Data));  // Data set by hand: check (or refuse) first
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
