// BOOTME and the TFTP server from the PC's side: datagrams on loopback, checked against
// the EDBG and TFTP layouts, and the simulator's verdict on the image it received.
#include <arpa/inet.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "NetPeer.h"
#include "TestLine.h"
#include "support/ReadAll.h"
#include "support/SimProcess.h"

namespace {

using Clock = std::chrono::steady_clock;

// Joins the three parties of a download: a loopback UDP socket playing the PC, the simulator, and
// its console. Download walks the menu to "X" and keeps the first BOOTME with its sender's
// address, and SendImage then sends the image to that address. The verdict is read from the
// simulator's own output through WaitForLine, apart from what the TFTP exchange said. The tests
// follow this path and vary the options, the block size or the image.
struct Terminal {
  // Declared first because the simulator's arguments need its port number. Members go in reverse
  // order, so the console closes before the simulator stops, and this socket closes last.
  UdpPeer pc;
  std::unique_ptr<SimProcess> sim;
  std::unique_ptr<TestLine> console;
  sockaddr_in bootmeFrom{};
  std::string bootme;

  explicit Terminal(std::vector<std::string> extra) {
    // The TFTP port is not known to the tests beforehand; they take it from the sender of the
    // BOOTME. The MAC ends in 12-34, so the terminal's serial is 0x1234 = 4660, and a good image
    // must be stamped with that serial and model 7.
    std::vector<std::string> args = {"--eboot", "5", "--tftp-port", "0", "--bootme-port", std::to_string(pc.Port()),
                                     "--mac", "00-1F-02-03-12-34", "--model", "7", "--stamp-keys", KeysHex(TestKeys())};
    args.insert(args.end(), extra.begin(), extra.end());
    sim = std::make_unique<SimProcess>(args);
    console = std::make_unique<TestLine>(sim->ComPath(5), 115200);
  }

  // Boot, blank, "X", and the first BOOTME.
  bool Download(int bootmeTimeoutMs = 3000) {
    // Each key waits for its prompt, since keys sent while the terminal boots are lost. A missing
    // step returns false without failing the test, so a test can also expect that no BOOTME comes.
    if (!console->ReadUntil("[SPACE] to enter boot monitor", 3000)) return false;
    console->Write(" ");
    if (!console->ReadUntil("Enter your selection:", 2000)) return false;
    console->Write("X");
    auto got = pc.Receive(bootmeTimeoutMs, &bootmeFrom);
    if (!got) return false;
    bootme = *got;
    return true;
  }
};

TEST(SimNetDownload, BootMeIsAnEdbgPacketFromTheTftpPortEverySecond) {
  Terminal t({});
  ASSERT_TRUE(t.Download());
  const std::string& p = t.bootme;
  // Keeps the fixed offsets below inside the packet.
  ASSERT_GE(p.size(), 20u);
  EXPECT_EQ(p.substr(0, 4), "EDBG");
  EXPECT_EQ(static_cast<unsigned char>(p[4]), 0xFF) << "admin service";
  EXPECT_EQ(static_cast<unsigned char>(p[7]), 0x00) << "BOOTME";
  // The length is given because the bytes start with a zero, which would otherwise end the string
  // at once.
  EXPECT_EQ(p.substr(10, 6), std::string("\x00\x1F\x02\x03\x12\x34", 6)) << "the MAC the menu shows";
  EXPECT_EQ(t.bootmeFrom.sin_addr.s_addr, htonl(INADDR_LOOPBACK));

  auto start = Clock::now();
  sockaddr_in from{};
  auto second = t.pc.Receive(2000, &from);
  ASSERT_TRUE(second);
  double gap = std::chrono::duration<double>(Clock::now() - start).count();
  // About one second is expected. The lower bound allows for the time between the packet's arrival
  // and the reading of the clock, and the 2000 ms limit of Receive is the upper bound.
  EXPECT_GT(gap, 0.7);
  EXPECT_EQ(from.sin_port, t.bootmeFrom.sin_port) << "always from the terminal's TFTP port";
  EXPECT_NE(static_cast<unsigned char>((*second)[6]), static_cast<unsigned char>(p[6])) << "sequence number moves";
}

TEST(SimNetDownload, ReceivedImageIsCheckedAndSaved) {
  char name[] = "/tmp/vorlink-sim-net-XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  Terminal t({"--image-out", name});
  // 0x1234 and 7 are the serial and model that Terminal gives the simulator, so the report must
  // say serial=4660 model=7.
  std::string image = SampleImage(0x1234, 7);
  ASSERT_TRUE(t.Download());
  TftpResult r = SendImage(t.pc, t.bootmeFrom, image, 512);
  ASSERT_TRUE(r.Done) << r.Failure;
  // The option acknowledgement: opcode 6, "blksize", 0, the value at offset 10.
  EXPECT_EQ(r.FirstReply, std::string("\x00\x06", 2) + "blksize" + '\0' + "512" + '\0');
  std::string report;
  ASSERT_TRUE(t.sim->WaitForLine("IMAGE", 3000, &report));
  // rfind from position 0 can match at the start alone, so this tests how the line begins.
  EXPECT_EQ(report.rfind("IMAGE OK ", 0), 0u) << report;
  EXPECT_NE(report.find(" serial=4660 model=7 "), std::string::npos) << report;
  std::tm now = LocalNow();
  char date[16];
  std::strftime(date, sizeof date, "%Y-%m-%d", &now);
  EXPECT_NE(report.find(std::string("stamp=") + date), std::string::npos) << report;
  EXPECT_EQ(testfile::ReadAll(name), image);
  std::remove(name);
  EXPECT_TRUE(t.console->ReadUntil("Jumping to image", 2000));
}

TEST(SimNetDownload, BlockSizeIsGrantedUpToTheLimit) {
  struct Case {
    std::vector<std::string> args;
    // The sender asks for the first and must end up using the second. With a limit of 1000, a
    // request for 8192 is granted 1000. A plain acknowledgement of block 0, or an option reply
    // without blksize, leaves the TFTP default of 512.
    int request, granted;
    std::string reply;
  } cases[] = {
      {{}, 1024, 1024, std::string("\x00\x06", 2) + "blksize" + '\0' + "1024" + '\0'},
      {{"--tftp-max-blksize", "1000"}, 8192, 1000, std::string("\x00\x06", 2) + "blksize" + '\0' + "1000" + '\0'},
      {{"--fault", "5=plainack"}, 1024, 512, std::string("\x00\x04\x00\x00", 4)},
      {{"--fault", "5=badoack"}, 1024, 512, std::string("\x00\x06", 2) + "timeout" + '\0' + "5" + '\0'},
  };
  std::string image = SampleImage(0x1234, 7);
  for (const Case& c : cases) {
    Terminal t(c.args);
    ASSERT_TRUE(t.Download());
    TftpResult r = SendImage(t.pc, t.bootmeFrom, image, c.request);
    ASSERT_TRUE(r.Done) << r.Failure;
    EXPECT_EQ(r.FirstReply, c.reply);
    EXPECT_EQ(r.BlockSize, c.granted);
    std::string report;
    ASSERT_TRUE(t.sim->WaitForLine("IMAGE", 3000, &report));
    EXPECT_EQ(report.rfind("IMAGE OK", 0), 0u) << report;
    // Both ends must agree: the simulator has to report the same size that the sender used.
    EXPECT_NE(report.find("blksize=" + std::to_string(c.granted)), std::string::npos) << report;
  }
}

TEST(SimNetDownload, TransferFaultsCostRepeatsButNotTheImage) {
  struct Case {
    const char* fault;
    // Whether the sender had to send a block again, and whether it met replies that did not fit. A
    // doubled acknowledgement gives the second without the first.
    bool resends, wrongReplies;
  } cases[] = {
      {"5=loss:20:7", true, false},
      {"5=lostack:3", true, false},
      {"5=dupack:2", false, true},
      {"5=staleack:4", true, true},
      {"5=foreign", false, true},
      {"5=foreign-port", false, true},
  };
  std::string image = SampleImage(0x1234, 7);
  for (const Case& c : cases) {
    Terminal t({"--fault", c.fault});
    ASSERT_TRUE(t.Download()) << c.fault;
    TftpResult r = SendImage(t.pc, t.bootmeFrom, image, 512);
    ASSERT_TRUE(r.Done) << c.fault << ": " << r.Failure;
    // Compared as yes or no, because the number of repeats depends on timing. A repeat where none
    // is expected also fails.
    EXPECT_EQ(r.Resends > 0, c.resends) << c.fault;
    EXPECT_EQ(r.WrongReplies > 0, c.wrongReplies) << c.fault;
    std::string report;
    ASSERT_TRUE(t.sim->WaitForLine("IMAGE", 3000, &report)) << c.fault;
    EXPECT_EQ(report.rfind("IMAGE OK", 0), 0u) << c.fault << ": " << report;
  }
}

TEST(SimNetDownload, TransferFaultsThatEndIt) {
  std::string image = SampleImage(0x1234, 7);
  {
    Terminal t({"--fault", "5=tftp-error:3"});
    ASSERT_TRUE(t.Download());
    TftpResult r = SendImage(t.pc, t.bootmeFrom, image, 512);
    EXPECT_FALSE(r.Done);
    EXPECT_EQ(r.Failure, "error packet at block 3");
    ASSERT_EQ(r.ErrorsSeen.size(), 1u);
    EXPECT_EQ(r.ErrorsSeen[0], "Flash write failed");
    EXPECT_TRUE(t.sim->WaitForLine("TFTP FAILED error packet sent at block 3", 1000));
    // 2500 ms covers more than two of the one-second BOOTME intervals.
    EXPECT_TRUE(t.pc.Receive(2500)) << "the terminal announces itself again";
  }
  {
    Terminal t({"--fault", "5=tftp-silent:2"});
    ASSERT_TRUE(t.Download());
    TftpResult r = SendImage(t.pc, t.bootmeFrom, image, 512);
    // Blocks 1 and 2 are still acknowledged, so 3 is the first one to go unanswered.
    EXPECT_EQ(r.Failure, "block 3 not acknowledged");
  }
  {
    Terminal t({"--fault", "5=bootme-reply"});
    ASSERT_TRUE(t.Download());
    // A write request built by hand: opcode 2, then file name, mode, option name and value, each
    // ended by a zero byte. Sending it without SendImage lets the next two datagrams be looked at
    // one by one.
    std::string request = Be16(2) + "boot.bin" + '\0' + "octet" + '\0' + "blksize" + '\0' + "512" + '\0';
    t.pc.SendTo(request, t.bootmeFrom);
    auto reply = t.pc.Receive(1000);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->substr(0, 4), "EDBG") << "a late BOOTME comes before the answer";
    auto oack = t.pc.Receive(1000);
    ASSERT_TRUE(oack);
    EXPECT_EQ(Be16At(*oack, 0), 6);
  }
  {
    Terminal t({"--fault", "5=nobootme"});
    // The wait is longer than two BOOTME intervals, so a late first packet would still be caught.
    EXPECT_FALSE(t.Download(2500));
  }
}

TEST(SimNetDownload, BadImagesAreReported) {
  struct Case {
    const char* what;
    int serial, model;
    bool corruptRecord, wrongKeys, endPacket;
    int blockSize;
    const char* says;
    // Zero by default, so rows that are not about the date can leave it out.
    int stampHours = 0;  // the stamp's time from now
  } cases[] = {
      {"a serial other than the MAC's", 0x1235, 7, false, false, true, 512,
       "IMAGE BAD stamp serial 4661, the terminal's MAC address says 4660"},
      {"another model", 0x1234, 3, false, false, true, 512, "IMAGE BAD stamp model 3, the terminal is model 7"},
      {"a record checksum off", 0x1234, 7, true, false, true, 512, "IMAGE BAD record 1 at offset 15"},
      {"other keys", 0x1234, 7, false, true, true, 512, "IMAGE BAD "},
      // A last block shorter than the rest ends the TFTP transfer, but the image needs its end packet.
      {"no end packet after a short block", 0x1234, 7, false, false, false, 1000,
       "IMAGE BAD no end-of-image packet after the last block"},
      // Full blocks only: without the end packet the terminal cannot know the image is whole.
      {"no end packet after full blocks", 0x1234, 7, false, false, false, 512, "TFTP FAILED nothing for 1000 ms"},
      // The stamp is the time of the load, give or take a day and a half of clock drift.
      {"a stamp two days old", 0x1234, 7, false, false, true, 512, "IMAGE BAD the stamp's date ", -48},
      {"a stamp two days ahead", 0x1234, 7, false, false, true, 512, "IMAGE BAD the stamp's date ", 48},
      {"a stamp a day old", 0x1234, 7, false, false, true, 512, "IMAGE OK ", -24},
      {"a stamp a day ahead", 0x1234, 7, false, false, true, 512, "IMAGE OK ", 24},
  };
  for (const Case& c : cases) {
    Keys other = TestKeys();
    // One bit in one key is enough to make the image wrong. The row for it expects just "IMAGE BAD
    // ", without a reason.
    other[2][3] ^= 0x40;
    std::string image = SampleImage(c.serial, c.model, c.wrongKeys ? other : TestKeys(), c.stampHours);
    ASSERT_EQ(image.size() % 512, 0u) << "the cases rely on whole 512-byte blocks";
    // 15 bytes of file header, 12 of record header and 100 more give offset 127, inside the data
    // of record 1. Address, length and stored sum stay as they were, so the byte sum alone is off.
    if (c.corruptRecord) image[15 + 12 + 100] ^= 0x01;
    // Also shortens the wait in the row without an end packet after full blocks, whose expected
    // text names these 1000 ms.
    Terminal t({"--tftp-idle-ms", "1000"});
    ASSERT_TRUE(t.Download()) << c.what;
    TftpResult r = SendImage(t.pc, t.bootmeFrom, image, c.blockSize, c.endPacket);
    // The transfer itself succeeds even for a bad image; what is wrong with it shows in the
    // simulator's report.
    ASSERT_TRUE(r.Done) << c.what << ": " << r.Failure;
    std::string report;
    ASSERT_TRUE(t.sim->WaitForLine(c.says, 5000, &report)) << c.what;
  }
}

}  // namespace
