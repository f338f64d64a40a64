#pragma once
// The PC's end of the network download for the simulator's tests: a UDP socket on
// loopback, a TFTP write written from RFC 1350/2347/2348 as the image sender does it,
// and the image stamp made from its description (not from the program's code).

#include <netinet/in.h>

#include <array>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

class UdpPeer {
 public:
  UdpPeer();  // bound to 127.0.0.1, any free port
  ~UdpPeer();
  UdpPeer(const UdpPeer&) = delete;
  UdpPeer& operator=(const UdpPeer&) = delete;

  int Port() const { return port; }
  void SendTo(const std::string& data, const sockaddr_in& to);
  // One datagram within timeoutMs, with its sender.
  std::optional<std::string> Receive(int timeoutMs, sockaddr_in* from = nullptr);

 private:
  int fd = -1;
  int port = 0;
};

std::string Be16(uint16_t v);
uint16_t Be16At(const std::string& s, size_t pos);
uint32_t Le32(const std::string& s, size_t pos);

// The key string the image stamp follows: UTF-16LE with its terminating 0.
std::string KeyString();

struct TftpResult {
  bool Done = false;
  std::string Failure;      // why not
  int BlockSize = 0;        // as agreed
  int Resends = 0;          // data blocks sent again after a time-out
  int WrongReplies = 0;     // acks of other blocks, packets from strangers
  std::string FirstReply;   // the answer to the write request
  std::vector<std::string> ErrorsSeen;
};

// The write request with "blksize", the blocks (stop-and-wait, up to 5 sends of each with
// a 300 ms wait), then the EDBG end packet. Replies only count from the terminal's
// address and, after the first reply, from the port it came from.
TftpResult SendImage(UdpPeer& pc, sockaddr_in terminal, const std::string& image, int requestBlockSize,
                     bool endPacket = true);

using Keys = std::array<std::array<uint8_t, 8>, 4>;
const Keys& TestKeys();
std::string KeysHex(const Keys& keys);

// The 8 plain stamp bytes: serial (low first), model, then hour, minute, day, month and
// year - 2000, each in BCD.
std::array<uint8_t, 8> PlainStamp(int serial, int model, const std::tm& when);
std::array<uint8_t, 8> Scramble(std::array<uint8_t, 8> block, const Keys& keys);
// Writes 00 00 and the scrambled stamp after the key string and sets the checksum of
// the record holding it to that record's byte sum. Returns false without a key.
bool StampImage(std::string& image, int serial, int model, const std::tm& when, const Keys& keys);
// The local time, hours from now.
std::tm LocalNow(int hours = 0);

// A made sample image (vorlink-sim make-images, 40 KiB), stamped here for serial and model
// with the local time hours from now.
std::string SampleImage(int serial, int model, const Keys& keys = TestKeys(), int hours = 0);
