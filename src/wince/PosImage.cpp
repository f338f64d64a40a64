#include "wince/PosImage.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define VORLINK_WIDE_SCAN 1  // AVX2 and AVX-512 code beside the SSE2, chosen at run time
#endif

#include "core/Format.h"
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

void WriteLE32(char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

inline char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

constexpr size_t npos = std::string::npos;

// The whole image is summed and searched for the key before a load, on the same pass over
// each piece while it is in the cache. The key is searched for by its last letter and the
// zero after it, ('D' or 'd', 0) at kProbe of each place: the probe at q. Only where both
// are found is the whole key compared.
constexpr size_t kProbe = 32;

bool KeyAt(const uint8_t* t, size_t s) {
  for (size_t i = 0; i < kImageKey.size(); ++i)
    if (UpperAscii(static_cast<char>(t[s + i])) != kImageKey[i]) return false;
  return true;
}

inline bool ProbeHits(const uint8_t* t, size_t q) {
  return t[q + 1] == 0 && (t[q] | 0x20) == 'd' && q >= kProbe && KeyAt(t, q - kProbe);
}

// The place of the first probe in [q, end) that hits, or npos; FirstHit reads up to
// t[end + 2]. A UTF-16 text has many ('D', 0) probes: only those are compared with the key.
size_t FirstHitPlain(const uint8_t* t, size_t q, size_t end) {
  for (; q < end; ++q)
    if (ProbeHits(t, q)) return q - kProbe;
  return npos;
}

#if defined(__SSE2__)
inline __m128i Load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
#endif

size_t FirstHit(const uint8_t* t, size_t q, size_t end) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), caseBit = _mm_set1_epi8(0x20), lowerD = _mm_set1_epi8('d');
  for (; q + 16 <= end; q += 16) {
    const __m128i letters = _mm_cmpeq_epi8(_mm_or_si128(Load16(t + q), caseBit), lowerD);
    for (unsigned m = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(letters, _mm_cmpeq_epi8(Load16(t + q + 1), zero))));
         m != 0; m &= m - 1) {
      const size_t p = q + static_cast<size_t>(__builtin_ctz(m));
      if (p >= kProbe && KeyAt(t, p - kProbe)) return p - kProbe;
    }
  }
#endif
  return FirstHitPlain(t, q, end);
}

// Each kind of code has two: Sum, the byte sum of t[0, n), and Scan, the byte sum of
// t[a, b) with the probes a..b-1 looked at while `key` is npos, setting it to the place of
// the first that hits. Scan reads up to t[b + 2] (the key of the last probe). The sums are
// modulo 2^32, as the records' checksums are. The vector codes leave what is left over
// from their blocks to a narrower one.
uint32_t SumPlain(const uint8_t* t, size_t n) {
  uint32_t sum = 0;
  for (size_t i = 0; i < n; ++i) sum += t[i];
  return sum;
}

uint32_t ScanPlain(const uint8_t* t, size_t a, size_t b, size_t& key) {
  if (key == npos) key = FirstHitPlain(t, a, b);
  return SumPlain(t + a, b - a);
}

#if defined(__SSE2__)
inline uint32_t Total(__m128i a, __m128i b, __m128i c, __m128i d) {
  const __m128i s = _mm_add_epi64(_mm_add_epi64(a, b), _mm_add_epi64(c, d));
  return static_cast<uint32_t>(_mm_cvtsi128_si64(s)) + static_cast<uint32_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(s, s)));
}

uint32_t SumSse2(const uint8_t* t, size_t n) {
  const __m128i zero = _mm_setzero_si128();
  __m128i acc[4] = {zero, zero, zero, zero};
  size_t i = 0;
  for (; i + 64 <= n; i += 64)
    for (int k = 0; k < 4; ++k) acc[k] = _mm_add_epi64(acc[k], _mm_sad_epu8(Load16(t + i + 16 * k), zero));
  return Total(acc[0], acc[1], acc[2], acc[3]) + SumPlain(t + i, n - i);
}

// A block of the probes may hold a hit only where, for some q, both (t[q] | 0x20) ^ 'd' and
// t[q + 1] are zero: the least of their maxima over the block is zero.
uint32_t ScanSse2(const uint8_t* t, size_t a, size_t b, size_t& key) {
  const __m128i zero = _mm_setzero_si128(), caseBit = _mm_set1_epi8(0x20), lowerD = _mm_set1_epi8('d');
  __m128i acc[4] = {zero, zero, zero, zero};
  size_t q = a;
  for (; key == npos && q + 64 <= b; q += 64) {
    __m128i least = _mm_set1_epi8(-1);
    for (int k = 0; k < 4; ++k) {
      const __m128i v = Load16(t + q + 16 * k);
      acc[k] = _mm_add_epi64(acc[k], _mm_sad_epu8(v, zero));
      least = _mm_min_epu8(least, _mm_max_epu8(_mm_xor_si128(_mm_or_si128(v, caseBit), lowerD), Load16(t + q + 16 * k + 1)));
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(least, zero)) != 0) key = FirstHit(t, q, q + 64);
  }
  return Total(acc[0], acc[1], acc[2], acc[3]) + (key == npos ? ScanPlain(t, q, b, key) : SumSse2(t + q, b - q));
}
#else
uint32_t SumSse2(const uint8_t* t, size_t n) { return SumPlain(t, n); }
uint32_t ScanSse2(const uint8_t* t, size_t a, size_t b, size_t& key) { return ScanPlain(t, a, b, key); }
#endif

#if defined(VORLINK_WIDE_SCAN)
#define VORLINK_AVX2 __attribute__((target("avx2")))
#define VORLINK_AVX512 __attribute__((target("avx512f,avx512bw,avx512vnni")))

VORLINK_AVX2 inline __m256i Load32(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

VORLINK_AVX2 inline uint32_t Total(__m256i a, __m256i b, __m256i c, __m256i d) {
  const __m256i s = _mm256_add_epi64(_mm256_add_epi64(a, b), _mm256_add_epi64(c, d));
  return Total(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1), _mm_setzero_si128(), _mm_setzero_si128());
}

VORLINK_AVX2 uint32_t SumAvx2(const uint8_t* t, size_t n) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i acc[4] = {zero, zero, zero, zero};
  size_t i = 0;
  for (; i + 128 <= n; i += 128)
    for (int k = 0; k < 4; ++k) acc[k] = _mm256_add_epi64(acc[k], _mm256_sad_epu8(Load32(t + i + 32 * k), zero));
  return Total(acc[0], acc[1], acc[2], acc[3]) + SumSse2(t + i, n - i);
}

VORLINK_AVX2 uint32_t ScanAvx2(const uint8_t* t, size_t a, size_t b, size_t& key) {
  const __m256i zero = _mm256_setzero_si256(), caseBit = _mm256_set1_epi8(0x20), lowerD = _mm256_set1_epi8('d');
  __m256i acc[4] = {zero, zero, zero, zero};
  size_t q = a;
  for (; key == npos && q + 128 <= b; q += 128) {
    __m256i least = _mm256_set1_epi8(-1);
    for (int k = 0; k < 4; ++k) {
      const __m256i v = Load32(t + q + 32 * k);
      acc[k] = _mm256_add_epi64(acc[k], _mm256_sad_epu8(v, zero));
      least = _mm256_min_epu8(
          least, _mm256_max_epu8(_mm256_xor_si256(_mm256_or_si256(v, caseBit), lowerD), Load32(t + q + 32 * k + 1)));
    }
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(least, zero)) != 0) key = FirstHit(t, q, q + 128);
  }
  return Total(acc[0], acc[1], acc[2], acc[3]) + (key == npos ? ScanSse2(t, q, b, key) : SumSse2(t + q, b - q));
}

// AVX-512: the sums through the dot product of the bytes with ones (VNNI), 32-bit lanes that
// wrap as the checksums do; (v | 0x20) ^ 'd' in one ternary-logic instruction.
constexpr int kOrThenXor = (0xF0 | 0xCC) ^ 0xAA;

VORLINK_AVX512 inline uint32_t Total(__m512i a, __m512i b, __m512i c, __m512i d) {
  alignas(64) uint32_t lanes[16];
  _mm512_store_si512(lanes, _mm512_add_epi32(_mm512_add_epi32(a, b), _mm512_add_epi32(c, d)));
  uint32_t sum = 0;
  for (uint32_t lane : lanes) sum += lane;
  return sum;
}

VORLINK_AVX512 uint32_t SumAvx512(const uint8_t* t, size_t n) {
  const __m512i zero = _mm512_setzero_si512(), ones = _mm512_set1_epi8(1);
  __m512i acc[4] = {zero, zero, zero, zero};
  size_t i = 0;
  for (; i + 256 <= n; i += 256)
    for (int k = 0; k < 4; ++k) acc[k] = _mm512_dpbusd_epi32(acc[k], _mm512_loadu_si512(t + i + 64 * k), ones);
  return Total(acc[0], acc[1], acc[2], acc[3]) + SumSse2(t + i, n - i);
}

VORLINK_AVX512 uint32_t ScanAvx512(const uint8_t* t, size_t a, size_t b, size_t& key) {
  const __m512i zero = _mm512_setzero_si512(), ones = _mm512_set1_epi8(1), caseBit = _mm512_set1_epi8(0x20),
                lowerD = _mm512_set1_epi8('d');
  __m512i acc[4] = {zero, zero, zero, zero};
  size_t q = a;
  for (; key == npos && q + 256 <= b; q += 256) {
    __m512i least[2] = {_mm512_set1_epi8(-1), _mm512_set1_epi8(-1)};  // two chains of minima
    for (int k = 0; k < 4; ++k) {
      const __m512i v = _mm512_loadu_si512(t + q + 64 * k);
      acc[k] = _mm512_dpbusd_epi32(acc[k], v, ones);
      least[k % 2] = _mm512_min_epu8(least[k % 2], _mm512_max_epu8(_mm512_ternarylogic_epi32(v, caseBit, lowerD, kOrThenXor),
                                                                   _mm512_loadu_si512(t + q + 64 * k + 1)));
    }
    const __m512i both = _mm512_min_epu8(least[0], least[1]);
    if (_mm512_testn_epi8_mask(both, both) != 0) key = FirstHit(t, q, q + 256);
  }
  return Total(acc[0], acc[1], acc[2], acc[3]) + (key == npos ? ScanSse2(t, q, b, key) : SumAvx512(t + q, b - q));
}
#endif

struct TScanCode {
  uint32_t (*Sum)(const uint8_t* t, size_t n);
  uint32_t (*Scan)(const uint8_t* t, size_t a, size_t b, size_t& key);
};

bool Runs(TScanLevel level) {
  switch (level) {
    case TScanLevel::Plain:
      return true;
    case TScanLevel::Sse2:
#if defined(__SSE2__)
      return true;
#else
      return false;
#endif
#if defined(VORLINK_WIDE_SCAN)
    case TScanLevel::Avx2:
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2");
    case TScanLevel::Avx512:
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("avx512vnni");
#endif
    default:
      return false;
  }
}

TScanCode CodeOf(TScanLevel level) {
  switch (level) {
    case TScanLevel::Plain:
      return {SumPlain, ScanPlain};
#if defined(VORLINK_WIDE_SCAN)
    case TScanLevel::Avx2:
      return {SumAvx2, ScanAvx2};
    case TScanLevel::Avx512:
      return {SumAvx512, ScanAvx512};
#endif
    default:
      return {SumSse2, ScanSse2};
  }
}

std::atomic<TScanLevel>& Level() {
  static std::atomic<TScanLevel> level{ScanLevels().back()};
  return level;
}

TScanCode Code() { return CodeOf(Level().load(std::memory_order_relaxed)); }

// The probes that can be looked at in data[0, available): the last needs its key's end.
size_t ProbeLimit(size_t available) {
  return available > kImageKey.size() - kProbe - 1 ? available - (kImageKey.size() - kProbe - 1) : 0;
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
    WalkRecords(data, available, false);
    if (Problem.empty()) ProbeTo(Bytes(data), available, available);  // what no record's data covered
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
      Sum += SumSpan(Bytes(data), from + Summed, upto, available);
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

  static const uint8_t* Bytes(const char* data) { return reinterpret_cast<const uint8_t*>(data); }

  // The probes up to `to` (as far as data[0, available) allows), while the key is not found.
  void ProbeTo(const uint8_t* t, size_t to, size_t available) {
    const size_t end = std::min(to, ProbeLimit(available));
    if (Key != npos || Probed >= end) return;
    Code().Scan(t, Probed, end, Key);
    Probed = end;
  }

  // The byte sum of t[p, e), part of one record's data; its probes are looked at on the same
  // pass, those before it first (a record header, or the last bytes of the piece before).
  uint32_t SumSpan(const uint8_t* t, size_t p, size_t e, size_t available) {
    ProbeTo(t, p, available);
    const TScanCode code = Code();
    if (Key != npos || Probed != p) return code.Sum(t + p, e - p);
    const size_t probed = std::min(e, ProbeLimit(available));
    Probed = probed;
    return code.Scan(t, p, probed, Key) + code.Sum(t + probed, e - probed);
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
  // The key: where it is, and the next probe to look at while it is not found.
  size_t Key = npos;
  size_t Probed = 0;
};

}  // namespace

const std::string kImageKey = MakeKey();

uint32_t ByteSum(const char* data, size_t size) { return Code().Sum(reinterpret_cast<const uint8_t*>(data), size); }

std::vector<TScanLevel> ScanLevels() {
  std::vector<TScanLevel> levels;
  for (TScanLevel level : {TScanLevel::Plain, TScanLevel::Sse2, TScanLevel::Avx2, TScanLevel::Avx512})
    if (Runs(level)) levels.push_back(level);
  return levels;
}

void UseScanLevel(TScanLevel level) {
  if (Runs(level)) Level().store(level, std::memory_order_relaxed);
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

TImageInfo CheckImage(std::string_view data) {
  TImageScan scan;
  return scan.Finish(data.data(), data.size());
}

void TPosImage::LoadFromFile(const std::string& fileName) {
  GetLogger().Debug("LoadFromFile " + fileName);
  Data = {};  // the last image goes before the next is read
  KeyEnd = 0;
  bool regular = false;
  uint64_t size = 0;
  if (!platform::FileSizeOf(fileName, regular, size)) throw Exception("Файл не найден, " + fileName);
  if (!regular) throw Exception(Format("Файл %s не является обычным файлом", fileName.c_str()));
  RefuseOversize(size);
  TImageScan scan;
  platform::TFileBytes data =
      platform::ReadFileBytes(fileName, [&](const char* d, size_t n) { return scan.Advance(d, n); });
  const TImageInfo info = scan.Finish(data.data(), data.size());
  Data = std::move(data);
  Accept(info);
}

void TPosImage::LoadFromString(std::string data) {
  KeyEnd = 0;
  const TImageInfo info = CheckImage(data);
  Data = platform::TFileBytes(data);
  Accept(info);
}

void TPosImage::Accept(const TImageInfo& info) {
  Info = info;
  KeyEnd = info.KeyOffset + kImageKey.size();
  ChecksumPos = static_cast<uint32_t>(info.KeyRecordOffset + 8);
  RecordChecksum = ReadLE32(Data.data() + ChecksumPos);
  Stamp.assign(Data.data() + KeyEnd + 2, 8);
  OldStampSum = ByteSum(Stamp);
  OldGapSum = ByteSum(Data.data() + KeyEnd, 2);
}

void TPosImage::ApplyStamp(const TImageStamp& stamp) {
  if (KeyEnd == 0) Accept(CheckImage(Data));  // Data set by hand: check (or refuse) first
  const size_t e = KeyEnd;
  Stamp = MakeStampBlock(stamp);
  std::string s = Scramble(Stamp);
  char* d = Data.data();
  d[e] = '\0';
  d[e + 1] = '\0';
  std::memcpy(d + e + 2, s.data(), 8);
  RecordChecksum = RecordChecksum - OldStampSum - OldGapSum + ByteSum(s);
  WriteLE32(d + ChecksumPos, RecordChecksum);
  // A second stamp of the same image corrects from what is there now.
  OldStampSum = ByteSum(s);
  OldGapSum = 0;
}
