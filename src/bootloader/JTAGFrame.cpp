/*
 * Builds command frames and takes answer frames apart. Both directions carry an XOR and a 16-bit
 * sum over the bytes between STX and these check values, and decoding raises a driver error when
 * either differs.
 */
#include "bootloader/JTAGFrame.h"

#include "bootloader/untError.h"

uint8_t CalcCRC1(const std::string& bytes) {
  uint8_t crc = 0;
  for (char c : bytes) crc ^= static_cast<uint8_t>(c);
  return crc;
}

uint16_t CalcCRC2(const std::string& bytes) {
  uint16_t crc = 0;
  for (char c : bytes) crc = static_cast<uint16_t>(crc + static_cast<uint8_t>(c));
  return crc;
}

std::string TJTAGFrame::Encode(const TCommandRec& command) {
  if (command.Data.empty() || command.Data.size() > kMaxCommandData)
    throw Exception("Неверная длина команды");
  std::string body;
  body += static_cast<char>(command.FrameNumber);
  body += static_cast<char>(command.Reserved);
  body += static_cast<char>(command.Data.size());
  body += command.Data;
  // With frame number 0, reserved 0 and data 7A the body is 00 00 01 7A: the XOR is 7B and the sum
  // goes out as 7B 00.
  uint16_t crc2 = CalcCRC2(body);
  std::string frame(1, static_cast<char>(kFrameSTX));
  frame += body;
  frame += static_cast<char>(CalcCRC1(body));
  frame += static_cast<char>(crc2 & 0xFF);
  frame += static_cast<char>(crc2 >> 8);
  return frame;
}

void TJTAGFrame::Decode(const std::string& frame, TAnswerRec& answer) {
  const size_t n = frame.size();
  if (n < kMinAnswerLength) RaiseDriverError(kErrAnswerLength);
  auto byte = [&](size_t i) { return static_cast<uint8_t>(frame[i]); };
  const std::string body = frame.substr(1, n - 4);
  // The fields are filled before the check values are compared, so after a raised error they hold
  // unverified bytes.
  answer.FrameNumber = byte(1);
  answer.Reserved = byte(2);
  answer.Command = byte(4);
  answer.ResultCode = byte(5);
  // Six bytes stand before the data and three after it, so a 10-byte frame has one data byte.
  answer.Data = n > 9 ? frame.substr(6, n - 9) : std::string();
  if (byte(n - 3) != CalcCRC1(body)) RaiseDriverError(kErrCRC1);
  if (static_cast<uint16_t>(byte(n - 2) + 256 * byte(n - 1)) != CalcCRC2(body))
    RaiseDriverError(kErrCRC2);
}
