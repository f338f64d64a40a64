// The boot ROM and the power board as the host meets them: frames built from the
// protocol's own worked examples, answers checked byte by byte.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "TestLine.h"
#include "support/ReadAll.h"
#include "support/SimProcess.h"

namespace {

const std::string kReadId = Bytes({0x7A});

// Upper-case pairs with single spaces between, as in 02 7A FF, so expected frames can be written
// as readable text. The loop takes each byte as unsigned: a plain char of 0x80 or above may be
// negative, and c >> 4 would then index before the digit table.
std::string Hex(const std::string& s) {
  static const char d[] = "0123456789ABCDEF";
  std::string t;
  for (unsigned char c : s) {
    if (!t.empty()) t += ' ';
    t += d[c >> 4];
    t += d[c & 15];
  }
  return t;
}

// Byte i is (7i + 13 * seed) mod 256, so no two bytes within a block are equal and neighbouring
// seeds differ at every position. Pattern(1) begins 0D 14, Pattern(2) begins 1A 21. A shifted,
// swapped or stale block therefore cannot compare equal.
std::string Pattern(int seed) {
  std::string s(128, '\0');
  for (int i = 0; i < 128; ++i) s[i] = static_cast<char>((i * 7 + seed * 13) & 0xFF);
  return s;
}

TEST(SimCommandFrames, WorkedFramesOfTheProtocolGetTheirAnswers) {
  // The frames as the protocol's description gives them; our encoder must agree first.
  ASSERT_EQ(Hex(CommandFrame(0, kReadId)), "02 00 00 01 7A 7B 7B 00");
  // The trailing bytes can be worked out by hand from everything after the start byte: 05 00 03 35
  // 03 00 gives 30 when XORed and 0040 when summed, and the sum is sent low byte first.
  ASSERT_EQ(Hex(CommandFrame(5, Erase(3))), "02 05 00 03 35 03 00 30 40 00");
  ASSERT_EQ(Hex(CommandFrame(1, Bytes({0x37, 0x04}))), "02 01 00 02 37 04 30 3E 00");

  SimProcess sim({"--jtag", "3", "--device-id", "3=1A2B3C4D"});
  TestLine line(sim.ComPath(3), 9600);

  // The explicit length is needed because the frame holds zero bytes; without it the string would
  // end after 02. Raw bytes are sent here, so the device is tested independently of CommandFrame.
  line.Write(std::string("\x02\x00\x00\x01\x7A\x7B\x7B\x00", 8));
  auto id = ReadAnswer(line, 1000);
  ASSERT_TRUE(id);
  // STX, frame number, 0, LEN = 2 + 4, code, result 0, identifier low byte first, checks.
  EXPECT_EQ(Hex(id->Raw), "02 00 00 06 7A 00 4D 3C 2B 1A 3C 4E 01");
  EXPECT_TRUE(id->Skipped.empty());

  line.Write(std::string("\x02\x05\x00\x03\x35\x03\x00\x30\x40\x00", 10));
  auto erase = ReadAnswer(line, 1000);
  ASSERT_TRUE(erase);
  EXPECT_EQ(Hex(erase->Raw), "02 05 00 02 35 00 32 3C 00");

  line.Write(std::string("\x02\x01\x00\x02\x37\x04\x30\x3E\x00", 9));
  auto baud = ReadAnswer(line, 1000);
  ASSERT_TRUE(baud);
  EXPECT_EQ(baud->Code, 0x37);
  EXPECT_EQ(baud->Result, 0);
  EXPECT_EQ(baud->FrameNumber, 1);
}

TEST(SimCommandFrames, VersionIsTwoLinesOf48BytesOfTheBootRomOnly) {
  SimProcess sim({"--jtag", "3", "--power", "4"});
  TestLine rom(sim.ComPath(3), 9600);
  auto v = Exchange(rom, 9, Bytes({0xAF}));
  ASSERT_TRUE(v);
  ASSERT_TRUE(v->Crc1Ok && v->Crc2Ok);
  EXPECT_EQ(v->FrameNumber, 9);
  // This must stop the test on a short answer, since byte 48 is indexed below.
  ASSERT_EQ(v->Data.size(), 96u);
  EXPECT_EQ(v->Data.substr(0, 9), "JTAG MODE");
  EXPECT_NE(v->Data[48], ' ') << "the second line starts at byte 48";

  // The power board's loader tells neither its version nor its identifier.
  TestLine board(sim.ComPath(4), 38400);
  for (int code : {0xAF, 0x7A}) {
    auto p = Exchange(board, 0, Bytes({code}));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->Result, 3);
    EXPECT_TRUE(p->Data.empty());
  }
}

TEST(SimCommandFrames, FramesAreFoundByPositionAmongNoiseAndPieces) {
  SimProcess sim({"--jtag", "3"});
  TestLine line(sim.ComPath(3), 9600);
  // Noise before the start byte, then a frame whose data holds 0x02, written in pieces.
  std::string data(128, '\x02');
  // With every data byte equal to the start byte, a receiver that began a new frame at each 0x02
  // would never complete this one; it has to count bytes by the length field.
  std::string frame = CommandFrame(7, WriteBlock(2, data));
  line.Write(Bytes({0x00, 0xFF, 0x55}));
  // The first piece ends just before the length byte, so the device must wait without yet knowing
  // the frame's size. The second ends inside the data.
  line.Write(frame.substr(0, 3));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  line.Write(frame.substr(3, 60));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  line.Write(frame.substr(63));
  auto a = ReadAnswer(line, 1000);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->Code, 0x31);
  EXPECT_EQ(a->Result, 0);
  EXPECT_EQ(a->FrameNumber, 7);

  // Half a frame and then a pause: the device gives it up and takes the next frame.
  line.Write(CommandFrame(8, ReadBlock(2)).substr(0, 4));
  // The pause must outlast the device's patience between bytes, while the 20 ms gaps above must
  // not. If it were too short, the next frame would be swallowed as the rest of this one.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto r = Exchange(line, 9, ReadBlock(2));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->FrameNumber, 9);
  EXPECT_EQ(r->Data, data);
}

TEST(SimCommandFrames, BadCheckValuesAreAnsweredWithCode104) {
  SimProcess sim({"--jtag", "3"});
  TestLine line(sim.ComPath(3), 9600);
  struct Case {
    const char* what;
    // Counted back from the end of the frame: 3 is the XOR byte, 2 and 1 are the low and high
    // bytes of the sum. The last case fails a device that compares only the low byte.
    size_t fromEnd;
    char flip;
  } cases[] = {{"CRC1", 3, 0x10}, {"CRC2 low byte", 2, 0x01}, {"CRC2 high byte only", 1, 0x01}};
  for (const Case& c : cases) {
    std::string frame = CommandFrame(4, ReadBlock(1));
    frame[frame.size() - c.fromEnd] ^= c.flip;
    line.Write(frame);
    auto a = ReadAnswer(line, 1000);
    ASSERT_TRUE(a) << c.what;
    EXPECT_EQ(a->Result, 104) << c.what;
    EXPECT_EQ(a->Code, 0x33) << c.what;
    EXPECT_EQ(a->FrameNumber, 4) << c.what;
    EXPECT_TRUE(a->Data.empty()) << c.what;
  }
}

TEST(SimCommandFrames, BadParametersGetResultCodes) {
  SimProcess sim({"--jtag", "3", "--power", "4"});
  TestLine rom(sim.ComPath(3), 9600);
  TestLine board(sim.ComPath(4), 38400);
  // Limits are tested from both sides. The last flash block is 5631 because 704 KB / 128 = 5632
  // blocks, and the last erase number is 10 because 5632 / 512 = 11 regions.
  struct Case {
    const char* what;
    TestLine* line;
    std::string data;
    int result;
  } cases[] = {
      {"unknown command", &rom, Bytes({0x40}), 8},
      {"read without block number", &rom, Bytes({0x33, 0x01}), 1},
      {"write with a short block", &rom, WriteBlock(1, std::string(100, 'x')), 1},
      {"identifier with a parameter", &rom, Bytes({0x7A, 0x00}), 1},
      {"read past the last flash block", &rom, ReadBlock(5632), 2},
      {"last flash block is readable", &rom, ReadBlock(5631), 0},
      {"erase number 11", &rom, Erase(11), 2},
      {"erase number 10", &rom, Erase(10), 0},
      {"baud-rate index 7", &rom, Bytes({0x37, 0x07}), 2},
      {"EEPROM block 16", &rom, Bytes({0x34}) + Block(16), 2},
      {"EEPROM block 15", &rom, Bytes({0x34}) + Block(15), 0},
      {"power board has no erase", &board, Erase(0), 3},
      {"power board has no EEPROM", &board, Bytes({0x34}) + Block(0), 3},
      {"power board flash ends at block 511", &board, ReadBlock(512), 2},
  };
  // Runs on across both lines, so an answer left over from an earlier case shows up by its number.
  uint8_t fn = 0;
  for (const Case& c : cases) {
    auto a = Exchange(*c.line, fn, c.data);
    ASSERT_TRUE(a) << c.what;
    EXPECT_EQ(a->Result, c.result) << c.what;
    EXPECT_EQ(a->Code, static_cast<uint8_t>(c.data[0])) << c.what;
    EXPECT_EQ(a->FrameNumber, fn) << c.what;
    ++fn;
  }
}

TEST(SimFlash, EraseSetsItsRegionToFFAndWritingOnlyClearsBits) {
  SimProcess sim({"--jtag", "3"});
  TestLine line(sim.ComPath(3), 9600);
  // Yields an empty string when no answer comes, which cannot equal a 128-byte block, so the
  // caller's comparison fails too. EXPECT is used because ASSERT cannot return from a lambda that
  // gives back a value.
  auto read = [&](unsigned n) {
    auto a = Exchange(line, 0, ReadBlock(n));
    EXPECT_TRUE(a && a->Result == 0);
    return a ? a->Data : std::string();
  };
  auto ok = [&](const std::string& data) {
    auto a = Exchange(line, 0, data);
    return a && a->Result == 0;
  };

  EXPECT_EQ(read(300), std::string(128, '\xFF')) << "a fresh chip is erased";
  ASSERT_TRUE(ok(WriteBlock(300, Pattern(1))));
  EXPECT_EQ(read(300), Pattern(1));

  // Over unerased flash the cells keep only the bits both contents have.
  ASSERT_TRUE(ok(WriteBlock(300, Pattern(2))));
  std::string both = Pattern(1);
  // For the first byte, 0D & 1A = 08.
  for (int i = 0; i < 128; ++i) both[i] = static_cast<char>(both[i] & Pattern(2)[i]);
  EXPECT_EQ(read(300), both);
  // Makes sure the patterns can tell the two behaviours apart; otherwise a plain overwrite would
  // pass as well.
  EXPECT_NE(both, Pattern(2));

  // Erase number k clears write blocks 512k to 512k+511 and nothing else.
  for (unsigned b : {511u, 512u, 1023u, 1024u}) ASSERT_TRUE(ok(WriteBlock(b, Pattern(3))));
  // Region 1 spans blocks 512 to 1023, so 511 and 1024 are the nearest neighbours that must
  // survive.
  ASSERT_TRUE(ok(Erase(1)));
  EXPECT_EQ(read(511), Pattern(3));
  EXPECT_EQ(read(512), std::string(128, '\xFF'));
  EXPECT_EQ(read(1023), std::string(128, '\xFF'));
  EXPECT_EQ(read(1024), Pattern(3));
  EXPECT_EQ(read(300), both) << "erase 1 leaves erase block 0 alone";
  ASSERT_TRUE(ok(Erase(0)));
  EXPECT_EQ(read(300), std::string(128, '\xFF'));
}

TEST(SimFlash, PowerBoardTakesWritesWithoutErase) {
  SimProcess sim({"--power", "4"});
  TestLine line(sim.ComPath(4), 38400);
  ASSERT_EQ(Exchange(line, 0, WriteBlock(0, Pattern(1)))->Result, 0);
  // Pattern(2) needs bits that Pattern(1) left at zero, so a device that only cleared bits would
  // return 08 as the first byte instead of 1A.
  ASSERT_EQ(Exchange(line, 1, WriteBlock(0, Pattern(2)))->Result, 0);
  auto a = Exchange(line, 2, ReadBlock(0));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->Data, Pattern(2));
}

TEST(SimFlash, CorruptDeviceStoresWrongBytes) {
  SimProcess sim({"--jtag", "3", "--fault", "3=corrupt"});
  TestLine line(sim.ComPath(3), 9600);
  ASSERT_EQ(Exchange(line, 0, WriteBlock(5, Pattern(4)))->Result, 0) << "the write itself reports success";
  auto a = Exchange(line, 1, ReadBlock(5));
  ASSERT_TRUE(a);
  // Keeps a short answer from passing as the corruption expected next.
  ASSERT_EQ(a->Data.size(), 128u);
  EXPECT_NE(a->Data, Pattern(4));
  // The first half is intact, so the wrong bytes lie in the second; only reading the block back
  // reveals them.
  EXPECT_EQ(a->Data.substr(0, 64), Pattern(4).substr(0, 64));
}

TEST(SimFlash, FlashIsSavedOnRequestAndAtExit) {
  // A writable array, because mkstemp replaces the X characters in place. Only the unique name is
  // wanted, so the descriptor is closed at once.
  char name[] = "/tmp/vorlink-sim-flash-XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  const std::string file = name;
  SimProcess dev({"--jtag", "3", "--flash-out", "3=" + file});
  {
    TestLine line(dev.ComPath(3), 9600);
    ASSERT_EQ(Exchange(line, 0, WriteBlock(2, Pattern(5)))->Result, 0);
    dev.Signal(SIGUSR1);
    // The signal brings no reply to wait for, so the device gets a fixed time to write the file.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::string content = testfile::ReadAll(file);
    ASSERT_EQ(content.size(), 704u * 1024);
    // Block 2 starts at 2 * 128 = 256.
    EXPECT_EQ(content.substr(256, 128), Pattern(5));
    EXPECT_EQ(content.substr(0, 256), std::string(256, '\xFF'));
    // Written after the signal, so it can reach the file only through the save at exit, checked
    // below at 3 * 128 = 384.
    ASSERT_EQ(Exchange(line, 1, WriteBlock(3, Pattern(6)))->Result, 0);
  }
  EXPECT_EQ(dev.Stop(), 0);
  EXPECT_EQ(testfile::ReadAll(file).substr(384, 128), Pattern(6));
  std::remove(file.c_str());
}

}  // namespace
