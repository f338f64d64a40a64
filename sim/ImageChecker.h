#pragma once
// What the terminal checks in an image it received: the Windows CE BIN layout (signature,
// header, records with their checksums, the end record) and the stamp the PC wrote after
// the key string, unscrambled into serial number, model and the date and time of the load.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace sim {

using StampKeys = std::array<std::array<uint8_t, 8>, 4>;
using StampBlock = std::array<uint8_t, 8>;

// A BIN record's checksum: the sum of its data bytes.
uint32_t RecordSum(std::string_view data);

// The key string: "KELVOTEK EMBEDDED" in UTF-16LE and one zero code unit, 36 bytes.
std::string StampKeyString();

// The inverse of the PC's scrambling (for each key k = 3, 2, 1, 0: transform k, then XOR
// key k): for k = 0, 1, 2, 3: XOR key k, then the inverse of transform k.
StampBlock Unscramble(const StampBlock& scrambled, const StampKeys& keys);

struct ImageCheck {
  bool Ok = false;
  std::string Problem;     // the first thing found wrong
  size_t Bytes = 0;
  int Records = 0;         // data records, the end record not counted
  bool StampFound = false;
  int Serial = -1;
  int Model = -1;
  int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0;

  // "IMAGE OK bytes=... records=... serial=... model=... stamp=YYYY-MM-DD HH:MM" or
  // "IMAGE BAD <problem>; ..." with the fields known.
  std::string ReportLine() const;
};

// expectedSerial < 0 and expectedModel 0 are not compared. The stamp's date must be
// within a day and a half of the terminal's clock: it is written at the moment of the load.
ImageCheck CheckImage(const std::string& image, const StampKeys& keys, int expectedSerial, int expectedModel);

}  // namespace sim
