// The BOOTME parse against the simulator's announcement (the terminal's side, written apart
// from the program) and against datagrams that only look like one.
#include <gtest/gtest.h>

#include "BootMe.h"
#include "platform/UdpSocket.h"
#include "wince/EdbgPacket.h"
#include "wince/TrivialFTP.h"

namespace {

std::string SimBootMe() {
  sim::BootMeInfo info;
  info.Mac = {0x02, 0x00, 0x5C, 0x4A, 0x12, 0x34};
  info.Ip = 0x0A580002;  // 10.88.0.2
  info.PlatformId = "POS";
  info.DeviceName = "POS4660";
  info.Sequence = 7;
  return sim::BootMePacket(info);
}

}  // namespace

TEST(WinceEdbgPacket, TheTerminalsBootMeGivesItsMacAndAddress) {
  TBootMe b;
  ASSERT_TRUE(ParseBootMe(SimBootMe(), b));
  EXPECT_EQ(b.MAC, (std::array<uint8_t, 6>{0x02, 0x00, 0x5C, 0x4A, 0x12, 0x34}));
  EXPECT_EQ(platform::InetNtoa(b.Address), "10.88.0.2");
  EXPECT_EQ(b.Sequence, 7);
  EXPECT_EQ(b.VersionMajor, 2);
  EXPECT_EQ(b.VersionMinor, 3);
  // Only the fields up to the address are needed.
  EXPECT_TRUE(ParseBootMe(SimBootMe().substr(0, 20), b));
}

TEST(WinceEdbgPacket, WhatOnlyLooksLikeABootMeIsNone) {
  const std::string bootMe = SimBootMe();
  auto with = [&](size_t at, char c) {
    std::string s = bootMe;
    s[at] = c;
    return s;
  };
  struct Case {
    const char* Name;
    std::string Datagram;
  };
  const Case cases[] = {
      {"cut before the address's end", bootMe.substr(0, 19)},
      {"EDBG not at the start", "\x01\x02" + bootMe},
      {"another id", with(0, 'e')},
      {"another service", with(4, '\x00')},
      {"another command (jump to the image)", with(7, '\x02')},
      {"the end-of-image packet", kEndOfImagePacket},
      {"a TFTP acknowledgement", std::string("\0\4\0\1", 4)},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    TBootMe b;
    EXPECT_FALSE(ParseBootMe(c.Datagram, b)) << c.Name;
  }
}
