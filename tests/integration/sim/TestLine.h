#pragma once
// The application's end of a simulated COM port, as plain as possible: a raw tty at a
// chosen speed, and command frames built byte by byte from the protocol's description.

#include <cstdint>
#include <optional>
#include <string>

class TestLine {
 public:
  TestLine(const std::string& path, int baud);
  ~TestLine();
  TestLine(const TestLine&) = delete;
  TestLine& operator=(const TestLine&) = delete;

  void SetBaud(int baud);
  void Write(const std::string& bytes);
  // Up to count bytes, waiting at most timeoutMs in all.
  std::string Read(size_t count, int timeoutMs);
  // Everything that arrives within ms.
  std::string ReadFor(int ms);
  // Reads until text appears (true) or the time runs out; everything read goes to 'seen'.
  bool ReadUntil(const std::string& text, int timeoutMs, std::string* seen = nullptr);
  int Fd() const { return fd; }

 private:
  int fd = -1;
};

// STX, frame number, 0, LEN, data, CRC1 (xor), CRC2 (sum, low byte first).
std::string CommandFrame(uint8_t frameNumber, const std::string& data);

struct Answer {
  uint8_t FrameNumber = 0;
  uint8_t Second = 0;
  uint8_t Code = 0;
  uint8_t Result = 0;
  std::string Data;
  bool Crc1Ok = false;
  bool Crc2Ok = false;
  std::string Raw;       // from STX through the last check byte
  std::string Skipped;   // bytes before STX
};

// Hunts for STX, then reads the header and LEN + 3 bytes, as the host does.
std::optional<Answer> ReadAnswer(TestLine& line, int timeoutMs);

// One exchange: the answer, or nullopt when none (or only part of one) came.
std::optional<Answer> Exchange(TestLine& line, uint8_t frameNumber, const std::string& data, int timeoutMs = 1000);

// Command data helpers.
std::string Block(unsigned n);  // two bytes, low first
std::string Bytes(std::initializer_list<int> values);
// The flash commands' data: write 0x31, read 0x33, erase 0x35, each with its block number.
std::string WriteBlock(unsigned n, const std::string& data);
std::string ReadBlock(unsigned n);
std::string Erase(unsigned n);
