#pragma once
// The command frame of the boot ROM's and the power board's protocol:
//   STX (0x02), frame number, reserved, LEN, LEN bytes of data, CRC1, CRC2 low, CRC2 high.
// Both check values cover everything from the frame number to the last data byte.
// Answers have the same layout; their data starts with the command code and the result.
// Stateless; any thread.

#include <cstdint>
#include <string>

constexpr uint8_t kFrameSTX = 0x02;
constexpr size_t kMinAnswerLength = 7;
constexpr size_t kMaxCommandData = 255;

struct TCommandRec {
  uint8_t Reserved = 0;
  uint8_t FrameNumber = 0;
  std::string Data;  // the command code, then its parameters: 1..255 bytes
};

struct TAnswerRec {
  uint8_t Reserved = 0;
  uint8_t FrameNumber = 0;
  uint8_t Command = 0;
  uint8_t ResultCode = 0;
  std::string Data;
};

class TJTAGFrame {
 public:
  // The frame bytes; data outside 1..255 bytes cannot be framed and raises.
  static std::string Encode(const TCommandRec& command);
  // Splits a received frame (STX through the last CRC2 byte); raises EDriverError -7 for
  // fewer than 7 bytes, -16 for a wrong CRC1, -17 for a wrong CRC2 (CRC1 is checked first).
  static void Decode(const std::string& frame, TAnswerRec& answer);
};

// XOR of all bytes, from 0.
uint8_t CalcCRC1(const std::string& bytes);
// Sum of all bytes modulo 65536, from 0.
uint16_t CalcCRC2(const std::string& bytes);
