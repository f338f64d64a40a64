// vorlink-sim as a bench of terminals: every console with its own MAC, address and TFTP
// server, each checking the image it got; the boot ROMs and power boards on their own ports.
#include <arpa/inet.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "NetPeer.h"
#include "TestLine.h"
#include "support/SimProcess.h"

namespace {

std::string MacOf(const std::string& bootme) { return bootme.size() >= 16 ? bootme.substr(10, 6) : std::string(); }

}  // namespace

TEST(SimBench, TerminalsHaveTheirOwnPortsMacsAddressesAndChecks) {
  UdpPeer pc;
  SimProcess sim({"--terminals", "2", "--tftp-port", "0", "--bootme-port", std::to_string(pc.Port()), "--mac",
                  "00-1F-02-03-12-34", "--model", "7", "--stamp-keys", KeysHex(TestKeys()), "--boot-delay", "1"});
  std::vector<std::string> terminals;
  for (const std::string& line : sim.Lines())
    if (line.rfind("TERMINAL ", 0) == 0) terminals.push_back(line);
  ASSERT_EQ(terminals.size(), 2u);
  EXPECT_EQ(terminals[0], "TERMINAL 1 eboot=COM1 jtag=COM3 power=COM5 mac=00-1F-02-03-12-34 addr=127.0.0.11");
  EXPECT_EQ(terminals[1], "TERMINAL 2 eboot=COM2 jtag=COM4 power=COM6 mac=00-1F-02-03-12-35 addr=127.0.0.12");

  // Each boot ROM and power board answers on its own port at its own speed.
  for (auto [port, baud] : {std::pair{3, 9600}, {4, 9600}, {5, 38400}, {6, 38400}}) {
    TestLine line(sim.ComPath(port), baud);
    auto answer = Exchange(line, 0, Bytes({0xAF}), 2000);
    ASSERT_TRUE(answer) << "COM" << port;
    EXPECT_EQ(answer->Code, 0xAF) << "COM" << port;
  }

  std::vector<std::unique_ptr<TestLine>> consoles;
  for (int port : {1, 2}) {
    consoles.push_back(std::make_unique<TestLine>(sim.ComPath(port), 115200));
    ASSERT_TRUE(consoles.back()->ReadUntil("[SPACE] to enter boot monitor", 3000)) << "COM" << port;
    consoles.back()->Write(" ");
    ASSERT_TRUE(consoles.back()->ReadUntil("Enter your selection:", 2000));
    consoles.back()->Write("X");
  }
  // A BOOTME from each, from its own address, naming its own MAC.
  std::map<std::string, sockaddr_in> senders;
  for (int i = 0; i < 10 && senders.size() < 2; ++i) {
    sockaddr_in from{};
    auto got = pc.Receive(2000, &from);
    ASSERT_TRUE(got);
    senders[MacOf(*got)] = from;
  }
  ASSERT_EQ(senders.size(), 2u);
  const std::string mac1("\x00\x1F\x02\x03\x12\x34", 6), mac2("\x00\x1F\x02\x03\x12\x35", 6);
  ASSERT_TRUE(senders.count(mac1) && senders.count(mac2));
  EXPECT_EQ(ntohl(senders[mac1].sin_addr.s_addr), 0x7F00000Bu);
  EXPECT_EQ(ntohl(senders[mac2].sin_addr.s_addr), 0x7F00000Cu);

  // Both images at once, each from a socket of its own; each terminal checks its stamp.
  UdpPeer second;
  TftpResult r1, r2;
  std::thread other([&] { r2 = SendImage(second, senders[mac2], SampleImage(0x1235, 7), 512); });
  r1 = SendImage(pc, senders[mac1], SampleImage(0x1234, 7), 512);
  other.join();
  ASSERT_TRUE(r1.Done) << r1.Failure;
  ASSERT_TRUE(r2.Done) << r2.Failure;
  std::map<std::string, std::string> reports;
  for (int i = 0; i < 2; ++i) {
    std::string line;
    ASSERT_TRUE(sim.WaitForLine("IMAGE ", 5000, &line));
    reports[line.substr(line.rfind(' ') + 1)] = line;
  }
  EXPECT_EQ(reports["port=COM1"].rfind("IMAGE OK ", 0), 0u) << reports["port=COM1"];
  EXPECT_NE(reports["port=COM1"].find(" serial=4660 "), std::string::npos) << reports["port=COM1"];
  EXPECT_EQ(reports["port=COM2"].rfind("IMAGE OK ", 0), 0u) << reports["port=COM2"];
  EXPECT_NE(reports["port=COM2"].find(" serial=4661 "), std::string::npos) << reports["port=COM2"];
}

TEST(SimBench, ConsolesThatWouldShareATftpPortAreRefused) {
  std::string out;
  EXPECT_EQ(SimProcess::RunToExit({"--com-dir", "/tmp/vorlink-sim-unused", "--eboot", "1", "--eboot", "2", "--bind",
                                   "0.0.0.0", "--tftp-port", "9800"},
                                  &out),
            2);
  EXPECT_NE(out.find("COM1 and COM2 would share the TFTP port 9800"), std::string::npos) << out;
  EXPECT_EQ(SimProcess::RunToExit({"--com-dir", "/tmp/vorlink-sim-unused", "--terminals", "2", "--jtag", "3"}, &out), 2);
  EXPECT_NE(out.find("COM3 is given twice"), std::string::npos) << out;
}
