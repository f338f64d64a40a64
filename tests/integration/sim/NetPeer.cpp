/*
 * Plays the sending computer in a TFTP download and prepares the image it sends. UdpPeer owns a
 * loopback socket; SendImage drives it through the write request, the agreed block size and the
 * numbered data blocks, and reports a refusal or a time-out in TftpResult. SampleImage has an
 * image generated, reads it and hands it to StampImage, which looks for KeyString's bytes, writes
 * the scrambled stamp behind them and then renews the record's checksum, in that order because the
 * sum covers the stamp.
 */
#include "NetPeer.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "support/ReadAll.h"
#include "support/SimProcess.h"

// The casts to unsigned char keep bytes from 0x80 up from being sign-extended into the higher
// bytes. The caller must make sure that p + 3 is inside s.
uint32_t Le32(const std::string& s, size_t p) {
  return static_cast<uint32_t>(static_cast<unsigned char>(s[p])) | static_cast<uint32_t>(static_cast<unsigned char>(s[p + 1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(s[p + 2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(s[p + 3])) << 24;
}

// 17 characters of two bytes and the two closing zeros make 36 bytes, so the stamp area starts 36
// bytes after the place where the key is found.
std::string KeyString() {
  std::string k;
  for (const char* p = "KELVOTEK EMBEDDED"; *p; ++p) {
    k += *p;
    k += '\0';
  }
  return k + std::string(2, '\0');
}

namespace {

using Clock = std::chrono::steady_clock;

// Bits leave b from the low end and enter r from the low end, so the first one taken ends up on
// top: 0x01 becomes 0x80.
uint8_t ReverseBits(uint8_t b) {
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i) r = static_cast<uint8_t>(r << 1 | ((b >> i) & 1));
  return r;
}

// Two decimal digits, one per nibble: 37 becomes 0x37. Meant for 0 to 99.
uint8_t Bcd(int v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); }

}  // namespace

UdpPeer::UdpPeer() {
  fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("udp bind");
  socklen_t size = sizeof a;
  // The bind asked for port 0, so the kernel chose one; it has to be read back here before Port()
  // can report it.
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
  port = ntohs(a.sin_port);
}

UdpPeer::~UdpPeer() {
  if (fd >= 0) close(fd);
}

void UdpPeer::SendTo(const std::string& data, const sockaddr_in& to) {
  sendto(fd, data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

// Time-out and socket error both give nullopt, while an empty datagram gives an empty string.
// *from is written only when a datagram was received.
std::optional<std::string> UdpPeer::Receive(int timeoutMs, sockaddr_in* from) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return std::nullopt;
  // Larger than the biggest UDP payload over IPv4, so no datagram is cut short.
  char buffer[65536];
  sockaddr_in a{};
  socklen_t size = sizeof a;
  ssize_t n = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&a), &size);
  if (n < 0) return std::nullopt;
  if (from) *from = a;
  return std::string(buffer, static_cast<size_t>(n));
}

std::string Be16(uint16_t v) { return std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }

uint16_t Be16At(const std::string& s, size_t pos) {
  return static_cast<uint16_t>(static_cast<unsigned char>(s[pos]) << 8 | static_cast<unsigned char>(s[pos + 1]));
}

TftpResult SendImage(UdpPeer& pc, sockaddr_in terminal, const std::string& image, int requestBlockSize,
                     bool endPacket) {
  TftpResult r;
  std::string request = Be16(2) + "boot.bin" + '\0' + "octet" + '\0' + "blksize" + '\0' +
                        std::to_string(requestBlockSize) + '\0';
  bool portKnown = false;
  // The port is not compared until the first reply, because a TFTP server answers from a new port
  // of its own and not from the one the request went to.
  auto fromTerminal = [&](const sockaddr_in& from) {
    if (from.sin_addr.s_addr != terminal.sin_addr.s_addr) return false;
    if (portKnown && from.sin_port != terminal.sin_port) return false;
    return true;
  };
  // The write request, sent again up to 5 times.
  std::optional<std::string> reply;
  for (int attempt = 0; attempt < 5 && !reply; ++attempt) {
    pc.SendTo(request, terminal);
    sockaddr_in from{};
    auto end = Clock::now() + std::chrono::milliseconds(500);
    // A stranger's packet is counted but does not end the wait; the rest of the 500 ms still
    // belongs to the terminal.
    while (Clock::now() < end) {
      auto got = pc.Receive(50, &from);
      if (!got) continue;
      if (!fromTerminal(from)) {
        ++r.WrongReplies;
        continue;
      }
      // terminal is this function's own copy, so moving it to the reply's port redirects the data
      // blocks without touching the caller's address.
      terminal.sin_port = from.sin_port;
      portKnown = true;
      reply = got;
      break;
    }
  }
  if (!reply) {
    r.Failure = "no answer to the write request";
    return r;
  }
  r.FirstReply = *reply;
  uint16_t op = Be16At(*reply, 0);
  // The size that holds when the terminal answers with a plain acknowledgement (4) and so agrees
  // to no option.
  r.BlockSize = 512;
  if (op == 6) {
    size_t zero = reply->find('\0', 2);
    std::string name = reply->substr(2, zero - 2);
    // The value starts at 10: two bytes of opcode, seven of "blksize" and its zero. stoi stops at
    // the zero behind the digits.
    if (name == "blksize") r.BlockSize = std::stoi(reply->substr(10));
  } else if (op == 5) {
    r.Failure = "error: " + reply->substr(4);
    return r;
  } else if (op != 4) {
    r.Failure = "unexpected answer to the write request";
    return r;
  }

  // Rounded up: 1300 bytes in blocks of 512 give (1300 + 511) / 512 = 3 blocks, the last with 276
  // bytes. An empty image gives none.
  size_t blocks = (image.size() + r.BlockSize - 1) / r.BlockSize;
  for (size_t i = 0; i < blocks; ++i) {
    // The number on the wire has 16 bits, so block 65536 goes out as 0; the failure texts use i +
    // 1 and keep the full count.
    uint16_t number = static_cast<uint16_t>(i + 1);
    std::string packet = Be16(3) + Be16(number) + image.substr(i * r.BlockSize, r.BlockSize);
    bool acked = false;
    for (int send = 0; send < 5 && !acked; ++send) {
      if (send > 0) ++r.Resends;
      pc.SendTo(packet, terminal);
      auto end = Clock::now() + std::chrono::milliseconds(300);
      // A late acknowledgement of an earlier block counts as a wrong reply and neither triggers a
      // resend nor extends the 300 ms.
      while (!acked && Clock::now() < end) {
        sockaddr_in from{};
        auto got = pc.Receive(20, &from);
        if (!got) continue;
        if (!fromTerminal(from) || got->size() < 4) {
          ++r.WrongReplies;
          continue;
        }
        uint16_t code = Be16At(*got, 0);
        if (code == 4 && Be16At(*got, 2) == number) {
          acked = true;
        } else if (code == 5) {
          // The message lies between the error code and its zero. Without a zero the count becomes
          // huge and substr takes the rest of the packet.
          r.ErrorsSeen.push_back(got->substr(4, got->find('\0', 4) - 4));
          r.Failure = "error packet at block " + std::to_string(i + 1);
          return r;
        } else {
          ++r.WrongReplies;
        }
      }
    }
    if (!acked) {
      r.Failure = "block " + std::to_string(i + 1) + " not acknowledged";
      return r;
    }
  }
  // The length 11 is given because the bytes contain zeros, at the first of which the string would
  // otherwise end. It is sent once and no answer is awaited.
  if (endPacket) pc.SendTo(std::string("EDBG\xFF\x00\x00\x02\x00\x01\x00", 11), terminal);
  r.Done = true;
  return r;
}

const Keys& TestKeys() {
  static const Keys keys = {{{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88},
                             {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07, 0x18},
                             {0x0F, 0x1E, 0x2D, 0x3C, 0x4B, 0x5A, 0x69, 0x78},
                             {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10}}};
  return keys;
}

// Key 0 comes first, high digit before low, 64 digits in total.
std::string KeysHex(const Keys& keys) {
  static const char d[] = "0123456789ABCDEF";
  std::string s;
  for (const auto& k : keys)
    for (uint8_t b : k) {
      s += d[b >> 4];
      s += d[b & 15];
    }
  return s;
}

// tm_mon counts from 0 and tm_year from 1900, hence the corrections. Serial 0x1234 gives the bytes
// 34 12; bits above the sixteenth are lost.
std::array<uint8_t, 8> PlainStamp(int serial, int model, const std::tm& t) {
  return {static_cast<uint8_t>(serial & 0xFF), static_cast<uint8_t>(serial >> 8), static_cast<uint8_t>(model),
          Bcd(t.tm_hour), Bcd(t.tm_min), Bcd(t.tm_mday), Bcd(t.tm_mon + 1), Bcd(t.tm_year + 1900 - 2000)};
}

// Four rounds, from key 3 down to key 0. Each moves bits in its own way and then XORs with its
// key; round 2 moves nothing. The order matters, since a bit move after an XOR also moves the key
// bits already mixed in.
std::array<uint8_t, 8> Scramble(std::array<uint8_t, 8> b, const Keys& keys) {
  for (int k = 3; k >= 0; --k) {
    std::array<uint8_t, 8> t = b;
    if (k == 0) {
      // Reversing the byte order and the bits in each byte turns round all 64 bits. It reads from
      // b because t is being overwritten.
      for (int i = 0; i < 8; ++i) t[i] = ReverseBits(b[7 - i]);
    } else if (k == 1) {
      for (int i = 0; i < 8; ++i) {
        uint8_t hi = b[i] >> 4, lo = b[i] & 15;
        auto rev4 = [](uint8_t n) { return static_cast<uint8_t>((n & 1) << 3 | (n & 2) << 1 | (n & 4) >> 1 | (n & 8) >> 3); };
        // The nibbles stay in place and are mirrored separately: 0x12 becomes 0x84.
        t[i] = static_cast<uint8_t>(rev4(hi) << 4 | rev4(lo));
      }
    } else if (k == 3) {
      // 31 rotations by one bit: the top bit of byte 0 comes in as the lowest bit of byte 7.
      for (int n = 0; n < 31; ++n) {
        uint8_t carry = t[0] >> 7;
        // Going upwards, t[i + 1] is still unshifted when its top bit is taken; byte 0 changes
        // first, so its top bit was saved in carry.
        for (int i = 0; i < 7; ++i) t[i] = static_cast<uint8_t>(t[i] << 1 | t[i + 1] >> 7);
        t[7] = static_cast<uint8_t>(t[7] << 1 | carry);
      }
    }
    for (int i = 0; i < 8; ++i) b[i] = t[i] ^ keys[k][i];
  }
  return b;
}

// The first occurrence of the key counts. If no record reaches the key's end, the result is false
// although the stamp bytes have already been written.
bool StampImage(std::string& image, int serial, int model, const std::tm& when, const Keys& keys) {
  std::string key = KeyString();
  size_t at = image.find(key);
  if (at == std::string::npos) return false;
  size_t e = at + key.size();
  auto s = Scramble(PlainStamp(serial, model, when), keys);
  image[e] = image[e + 1] = '\0';
  for (int i = 0; i < 8; ++i) image[e + 2 + i] = static_cast<char>(s[i]);
  // Records start at offset 15, each with a 12-byte header (length at +4, byte sum at +8) followed
  // by its data. The first record whose data reaches the key's end is the one to correct.
  for (size_t r = 15; r + 12 <= image.size();) {
    uint32_t len = Le32(image, r + 4);
    if (e <= r + 12 + len) {
      uint32_t sum = 0;
      for (size_t i = r + 12; i < r + 12 + len; ++i) sum += static_cast<unsigned char>(image[i]);
      for (int i = 0; i < 4; ++i) image[r + 8 + i] = static_cast<char>((sum >> (8 * i)) & 0xFF);
      return true;
    }
    r += 12 + len;
  }
  return false;
}

std::tm LocalNow(int hours) {
  std::time_t now = std::time(nullptr) + static_cast<std::time_t>(hours) * 3600;
  std::tm t{};
  localtime_r(&now, &t);
  return t;
}

std::string SampleImage(int serial, int model, const Keys& keys, int hours) {
  char dir[] = "/tmp/vorlink-sim-img-XXXXXX";
  // mkdtemp fills in the X's in place, hence the writable array. The checks are EXPECT because
  // ASSERT cannot be used in a function that returns a value.
  EXPECT_NE(mkdtemp(dir), nullptr);
  std::string out;
  EXPECT_EQ(SimProcess::MakeImages(dir, &out, model, {"--nk-kb", "40"}), 0) << out;
  std::string image = testfile::ReadAll(std::string(dir) + "/NK.bin");
  // rmdir removes only an empty directory, so the files have to go first.
  for (const char* f : {"NK.bin", "NBoot.bin", "EBoot.nb0", "QvPwr.bin"}) std::remove((std::string(dir) + "/" + f).c_str());
  rmdir(dir);
  EXPECT_TRUE(StampImage(image, serial, model, LocalNow(hours), keys));
  return image;
}
