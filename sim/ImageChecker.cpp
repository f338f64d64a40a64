/*
 * Judges a received image in two passes over the same bytes: a walk along the BIN records, then a
 * search for the key string and the stamp behind it. The walk leaves the spans of the records'
 * data, which the second pass uses to see that key and stamp share one record. The stamp is
 * unscrambled in four rounds, decoded from BCD and compared with the clock and the expected
 * terminal. A problem in one pass does not stop the other, so the report can carry the stamp's
 * fields for a bad image too.
 */
#include "ImageChecker.h"

#include <cstdint>
#include <ctime>
#include <vector>

#include "SimOutput.h"
#include "core/Format.h"

namespace sim {

namespace {

uint32_t Le32(const std::string& s, size_t pos) {
  return static_cast<uint32_t>(static_cast<unsigned char>(s[pos])) |
         static_cast<uint32_t>(static_cast<unsigned char>(s[pos + 1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(s[pos + 2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(s[pos + 3])) << 24;
}

// Minutes since 1970-01-01 of a date and time on the wall clock. The stamp and now are
// both local, so no time zone is needed: mktime re-reads the zone on every call, and the
// consoles of a bench check their images on threads of their own.
int64_t CivilMinutes(int year, int month, int day, int hour, int minute) {
  // January and February count as the last months of the year before, which puts the leap day at
  // the end of the counted year.
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  // The constant is the day number of 1970-01-01 counted from 0000-03-01. For that date era is 4,
  // yearOfEra 369 and dayOfYear 306, and the sum before the subtraction is 719468, so the result
  // is day 0.
  const int64_t days = era * 146097 + yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear - 719468;
  return (days * 24 + hour) * 60 + minute;
}

uint8_t ReverseBits(uint8_t b) {
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i)
    if (b & (1 << i)) r |= static_cast<uint8_t>(0x80 >> i);
  return r;
}

// Transform 1 reverses the bit order inside each half of a byte.
uint8_t ReverseNibbles(uint8_t b) {
  // For example 0x12 becomes 0x48 here and 0x84 after the swap: 0001 turned into 1000 and 0010
  // into 0100.
  uint8_t r = ReverseBits(b);  // bits reversed over the byte...
  return static_cast<uint8_t>((r << 4) | (r >> 4));  // ...then the halves put back in place
}

uint64_t BigEndian(const StampBlock& b) {
  uint64_t v = 0;
  for (uint8_t x : b) v = v << 8 | x;
  return v;
}

StampBlock FromBigEndian(uint64_t v) {
  StampBlock b{};
  for (int i = 7; i >= 0; --i, v >>= 8) b[i] = static_cast<uint8_t>(v & 0xFF);
  return b;
}

StampBlock InverseTransform(const StampBlock& b, int kind) {
  StampBlock r = b;
  switch (kind) {
    case 0:  // all 64 bits reversed: its own inverse
      for (int i = 0; i < 8; ++i) r[i] = ReverseBits(b[7 - i]);
      break;
    case 1:  // its own inverse too
      for (int i = 0; i < 8; ++i) r[i] = ReverseNibbles(b[i]);
      break;
    case 3: {  // the PC rotated left by 31: rotate right by 31
      uint64_t v = BigEndian(b);
      // The two shifts add up to 64, so the bits that fall off the right end come back at the
      // left.
      r = FromBigEndian((v >> 31) | (v << 33));
      break;
    }
    // Kind 2 has no transform to undo: in that round Unscramble only XORs the key.
    default:
      break;
  }
  return r;
}

int FromBcd(uint8_t b) {
  // 0x59 gives 59, but 0x5A gives -1 because its low half is no decimal digit. Callers find bad
  // digits by the negative value.
  if ((b >> 4) > 9 || (b & 15) > 9) return -1;
  return (b >> 4) * 10 + (b & 15);
}

// Position of the key string, letters compared without regard to case.
size_t FindKey(const std::string& image, const std::string& key) {
  // The sum on the left keeps the test right for an image shorter than the key; a subtraction of
  // the unsigned sizes would wrap. Only the image's letters are converted, so the key has to be in
  // upper case already.
  for (size_t i = 0; i + key.size() <= image.size(); ++i) {
    size_t j = 0;
    while (j < key.size() && Upper(image[i + j]) == key[j]) ++j;
    if (j == key.size()) return i;
  }
  return std::string::npos;
}

}  // namespace

uint32_t RecordSum(std::string_view data) {
  uint32_t sum = 0;
  for (unsigned char c : data) sum += c;
  return sum;
}

std::string StampKeyString() {
  const char* text = "KELVOTEK EMBEDDED";
  std::string key;
  for (const char* p = text; *p; ++p) {
    key += *p;
    key += '\0';
  }
  // The 17 characters take 34 bytes and the closing zero code unit makes 36.
  key += std::string(2, '\0');
  return key;
}

StampBlock Unscramble(const StampBlock& scrambled, const StampKeys& keys) {
  StampBlock b = scrambled;
  for (int k = 0; k < 4; ++k) {
    for (int i = 0; i < 8; ++i) b[i] ^= keys[k][i];
    b = InverseTransform(b, k);
  }
  return b;
}

ImageCheck CheckImage(const std::string& image, const StampKeys& keys, int expectedSerial, int expectedModel) {
  ImageCheck c;
  c.Bytes = image.size();
  auto fail = [&](const std::string& problem) {
    // Only the first problem is kept, so the order of the checks decides what the report names.
    if (c.Problem.empty()) c.Problem = problem;
  };

  // Records: where each one's data lies, to find the one that holds the stamp.
  struct Span {
    size_t from, to;
  };
  std::vector<Span> spans;
  // 15 bytes are the 7 of the signature and two 32-bit words, the image's start address and its
  // length.
  if (image.size() < 15 || image.compare(0, 7, "B000FF\n") != 0) {
    fail("no BIN signature");
  } else {
    uint64_t start = Le32(image, 7), length = Le32(image, 11);
    size_t pos = 15;
    bool ended = false;
    while (pos + 12 <= image.size()) {
      uint32_t address = Le32(image, pos), size = Le32(image, pos + 4), sum = Le32(image, pos + 8);
      if (address == 0 && sum == 0) {  // the end record: its length is the entry point
        ended = true;
        if (pos + 12 != image.size()) fail(Format("%zu bytes after the end record", image.size() - pos - 12));
        break;
      }
      // The loop condition guarantees pos + 12 <= image.size(), so the subtraction cannot wrap.
      // Without a believable size the next record cannot be located, so the walk stops; a wrong
      // checksum or address lets it go on.
      if (size > image.size() - pos - 12) {
        fail(Format("record %d at offset %zu runs past the end of the image", c.Records + 1, pos));
        break;
      }
      uint32_t actual = RecordSum(std::string_view(image).substr(pos + 12, size));
      if (actual != sum)
        fail(Format("record %d at offset %zu (address 0x%08X): checksum 0x%08X, its bytes sum to 0x%08X",
                    c.Records + 1, pos, address, sum, actual));
      // The end is computed in 64 bits, since a record near the top of the 32-bit address space
      // would otherwise wrap to a small address and pass.
      if (address < start || address + static_cast<uint64_t>(size) > start + length)
        fail(Format("record %d (address 0x%08X, %u bytes) lies outside the image 0x%08llX+0x%llX", c.Records + 1,
                    address, size, static_cast<unsigned long long>(start), static_cast<unsigned long long>(length)));
      spans.push_back({pos + 12, pos + 12 + size});
      ++c.Records;
      pos += 12 + size;
    }
    if (!ended && c.Problem.empty()) fail("no end record");
  }

  std::string key = StampKeyString();
  size_t at = FindKey(image, key);
  if (at == std::string::npos) {
    fail("no key string");
  } else if (at + key.size() + 10 > image.size()) {
    fail("the image ends inside the stamp");
  } else {
    size_t e = at + key.size();
    bool inOneRecord = false;
    // Spans are half open. The key and the 10 bytes after it must fit in one of them, or a record
    // header would lie in the middle of the stamp.
    for (const Span& s : spans) inOneRecord |= s.from <= at && e + 10 <= s.to;
    if (!spans.empty() && !inOneRecord) fail("the key string and the stamp are not inside one record");
    if (image[e] != 0 || image[e + 1] != 0) fail("the two bytes after the key string are not zero");
    StampBlock raw{};
    for (int i = 0; i < 8; ++i) raw[i] = static_cast<uint8_t>(image[e + 2 + i]);
    StampBlock s = Unscramble(raw, keys);
    c.StampFound = true;
    // The serial number is stored low byte first: 0x34, 0x12 reads as 0x1234, which is 4660.
    c.Serial = s[0] | s[1] << 8;
    c.Model = s[2];
    c.Hour = FromBcd(s[3]);
    c.Minute = FromBcd(s[4]);
    c.Day = FromBcd(s[5]);
    c.Month = FromBcd(s[6]);
    int year = FromBcd(s[7]);
    c.Year = year >= 0 ? 2000 + year : -1;
    // The -1 of a bad BCD byte falls outside each of these ranges, so one test covers bad digits
    // and impossible values.
    if (c.Hour < 0 || c.Hour > 23 || c.Minute < 0 || c.Minute > 59 || c.Day < 1 || c.Day > 31 || c.Month < 1 ||
        c.Month > 12 || year < 0) {
      fail(Format("the stamp does not decode to a date and time (plain bytes %02X %02X %02X %02X %02X %02X %02X %02X)",
                  s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7]));
    } else {
      const std::time_t now = std::time(nullptr);
      std::tm local{};
      localtime_r(&now, &local);
      const int64_t off = CivilMinutes(c.Year, c.Month, c.Day, c.Hour, c.Minute) -
                          CivilMinutes(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                       local.tm_min);
      // 36 hours are 2160 minutes, allowed in both directions.
      if (off > 36 * 60 || off < -36 * 60)
        fail(Format("the stamp's date %04d-%02d-%02d %02d:%02d is not the time of this load", c.Year, c.Month, c.Day,
                    c.Hour, c.Minute));
    }
    if (expectedSerial >= 0 && c.Serial != expectedSerial)
      fail(Format("stamp serial %d, the terminal's MAC address says %d", c.Serial, expectedSerial));
    if (expectedModel > 0 && c.Model != expectedModel)
      fail(Format("stamp model %d, the terminal is model %d", c.Model, expectedModel));
  }
  c.Ok = c.Problem.empty();
  return c;
}

std::string ImageCheck::ReportLine() const {
  std::string fields = Format("bytes=%zu records=%d", Bytes, Records);
  if (StampFound)
    fields += Format(" serial=%d model=%d stamp=%04d-%02d-%02d %02d:%02d", Serial, Model, Year, Month, Day, Hour,
                     Minute);
  return Ok ? "IMAGE OK " + fields : "IMAGE BAD " + Problem + "; " + fields;
}

}  // namespace sim
