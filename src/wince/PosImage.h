#pragma once
// The Windows CE image (NK.bin, BIN format) in memory, and its stamp: serial number, model
// and the date and time of the load, scrambled into the eight bytes two after the key
// string, with the checksum of the record that holds them corrected. The file on disk is
// never changed.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/Exceptions.h"
#include "core/untLogger.h"
#include "platform/Platform.h"

struct TImageStamp {
  uint16_t Serial = 0;
  uint8_t DeviceID = 0;
  uint8_t Hour = 0;
  uint8_t Minute = 0;
  uint8_t Day = 0;
  uint8_t Month = 0;
  uint8_t Year = 0;  // year minus 2000
};

// "KELVOTEK EMBEDDED" in UTF-16LE and one zero code unit: 36 bytes.
extern const std::string kImageKey;

uint32_t ByteSum(const char* data, size_t size);
inline uint32_t ByteSum(std::string_view s) { return ByteSum(s.data(), s.size()); }
uint8_t ToBCD(int value);
uint8_t ReverseBits(uint8_t value);
std::string XorStrings(const std::string& a, const std::string& b);
std::string RotateLeft(const std::string& block, int bits);
std::string TransformBlock(const std::string& block, int kind);
std::string Scramble(const std::string& block);
std::string MakeStampBlock(const TImageStamp& stamp);

// What the check of an image found; `vorlink-cli image` prints it.
struct TImageInfo {
  size_t Bytes = 0;
  uint32_t ImageStart = 0;  // the header's image start and length
  uint32_t ImageLength = 0;
  uint32_t Records = 0;     // data records, the end record not counted
  uint32_t KeyRecord = 0;   // the record that holds the key and the stamp, counted from 1
  size_t KeyRecordOffset = 0;  // where that record's header starts
  size_t KeyOffset = 0;     // where the key string starts in the file
};

// The whole check of a BIN image before anything of it is sent: the header, every record
// inside the file with its checksum equal to its byte sum, the end record last, and the key
// string with its stamp inside one record. Raises Exception("Файл поврежден. ...") saying
// which record or offset is wrong.
TImageInfo CheckImage(std::string_view data);

// The processor code the sums and the key search run on: the widest this processor has,
// unless a test picks another. ScanLevels: those it can run, narrowest first; a level it
// cannot run is not taken.
enum class TScanLevel { Plain, Sse2, Avx2, Avx512 };
std::vector<TScanLevel> ScanLevels();
void UseScanLevel(TScanLevel level);

class TPosImage {
 public:
  // Reads the file and checks all of it (CheckImage); raises "Файл не найден, <path>" for a
  // missing file, refuses anything but a regular file, and raises with what is wrong for a
  // damaged image. Nothing of a refused image is kept.
  void LoadFromFile(const std::string& fileName);
  // Takes the bytes as the file would give them (tests, tools), with the same check.
  void LoadFromString(std::string data);
  void ApplyStamp(const TImageStamp& stamp);
  const TImageInfo& GetInfo() const { return Info; }

  platform::TFileBytes Data;
  uint32_t OldStampSum = 0;  // the eight stamp bytes as loaded
  uint32_t OldGapSum = 0;    // the two bytes between key and stamp as loaded
  uint32_t RecordChecksum = 0;
  uint32_t ChecksumPos = 0;
  std::string Stamp;

 private:
  void Accept(const TImageInfo& info);
  TLogger& GetLogger() { return Logger.Get(); }

  TImageInfo Info;
  size_t KeyEnd = 0;
  TLoggerHolder Logger{"TPosImage"};
};
