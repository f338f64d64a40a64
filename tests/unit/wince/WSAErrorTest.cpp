/*
 * Pins the texts and codes by which socket failures are reported. A code is turned into a line of
 * number, name and description; errno values are first mapped to Winsock codes, so that the texts
 * hold on every platform. A real bind conflict then runs the whole path, from the failing call to
 * the raised exception. The hints for failed binds, the hex dump and the address parser are
 * checked on their own.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/UdpSocket.h"
#include "wince/NetPort.h"
#include "wince/WSAError.h"

TEST(WinceWSAError, MessagesFromTheTable) {
  EXPECT_EQ(WSAErrorMessage(10048), "10048, WSAEADDRINUSE: Address already in use");
  EXPECT_EQ(WSAErrorMessage(10060), "10060, WSAETIMEDOUT: Connection timed out");
  EXPECT_EQ(WSAErrorMessage(10057), "10057, WSAENOTCONN: No hardware");
  EXPECT_EQ(WSAErrorMessage(11004), "11004, WSANO_DATA: Valid name, no data record of requested type");
  EXPECT_EQ(WSAErrorMessage(12345), "12345, WSA: Not a Winsock error");
  EXPECT_EQ(WSAErrorMessage(0), "0, WSA: Not a Winsock error");
}

TEST(WinceWSAError, ErrnoMapsToTheWinsockCode) {
  struct Case {
    int Errno;
    int Code;
  };
  for (Case c : {Case{EADDRINUSE, 10048}, Case{EACCES, 10013}, Case{EPERM, 10013}, Case{ETIMEDOUT, 10060},
                 Case{ENETUNREACH, 10051}, Case{EHOSTUNREACH, 10065}, Case{EMSGSIZE, 10040},
                 Case{ECONNREFUSED, 10061}, Case{EWOULDBLOCK, 10035}, Case{EBADF, 10009}})
    EXPECT_EQ(platform::WSACodeFromErrno(c.Errno), c.Code) << c.Errno;
}

TEST(WinceWSAError, SecondBindOfAPortGivesAddressInUse) {
  platform::TUdpSocket a, b;
  ASSERT_TRUE(a.Create());
  ASSERT_TRUE(a.Bind(platform::InetAddr("127.0.0.1"), 0));
  ASSERT_TRUE(b.Create());
  // Port 0 let the system pick a free port for a, so asking for that same port must collide
  // whatever else runs on the machine.
  EXPECT_FALSE(b.Bind(platform::InetAddr("127.0.0.1"), a.LocalPort()));
  // With no argument the text is that of the failed bind, so no other socket call should come
  // between the two.
  EXPECT_EQ(WSAErrorMessage(), "10048, WSAEADDRINUSE: Address already in use");
  try {
    RaiseWSAError();
  } catch (const Exception& e) {
    EXPECT_EQ(e.GetMessage(), "10048, WSAEADDRINUSE: Address already in use");
  }
}

TEST(WinceWSAError, TheBindHintsSayWhatTheSystemMeans) {
  const std::string held = "порт UDP 980 занят другой программой";
  EXPECT_NE(BindFailureHint(10048, 980).find(held), std::string::npos);
  EXPECT_EQ(BindFailureHint(10049, 980), "");
  if (platform::LowPortsNeedRights()) {
    // Port 980 lies in the privileged range below 1024, 5000 does not: the same code 10013 gets
    // the rights hint only for the first.
    EXPECT_NE(BindFailureHint(10013, 980).find("нужны права root или CAP_NET_BIND_SERVICE"), std::string::npos);
    EXPECT_EQ(BindFailureHint(10013, 5000), "");
  } else {
    // Windows: access denied is a program that holds the port for itself, never a right.
    for (uint16_t port : {uint16_t{980}, uint16_t{5000}}) {
      const std::string hint = BindFailureHint(10013, port);
      EXPECT_NE(hint.find("порт UDP " + std::to_string(port) + " занят другой программой"), std::string::npos) << hint;
      EXPECT_EQ(hint.find("root"), std::string::npos) << hint;
    }
  }
}

TEST(WinceWSAError, StrToHex) {
  EXPECT_EQ(StrToHex(""), "");
  EXPECT_EQ(StrToHex(std::string("\x00", 1)), "00");
  EXPECT_EQ(StrToHex(std::string("EDBG\xff\x0a", 6)), "45 44 42 47 FF 0A");
}

TEST(WinceWSAError, InetAddrRefusesWhatIsNoAddress) {
  EXPECT_EQ(platform::InetNtoa(platform::InetAddr("192.168.1.20")), "192.168.1.20");
  // The broadcast address has all bits set, the same value as kInaddrNone, so it can't be told
  // from a failed parse.
  for (const char* bad : {"", "300.1.1.1", "abc", "255.255.255.255"})
    EXPECT_EQ(platform::InetAddr(bad), platform::kInaddrNone) << bad;
}
