// The faults a device shows on request, seen on the wire.
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "TestLine.h"
#include "support/SimProcess.h"

namespace {

using Clock = std::chrono::steady_clock;

// Starts a fresh simulator for each case, because the numbers in most fault options count commands
// or frames from 1, and judges the fault by what device 3 puts on the line. Exchange sends one
// numbered command and parses the answer. Where single bytes, lengths or total silence matter, the
// tests write a CommandFrame and read raw bytes with ReadFor instead. The simulator is declared
// before the line in each scope, so the line closes first and the process ends after it.
TEST(SimCommandFaults, AnswersAreSpoiledAsAsked) {
  struct Case {
    const char* fault;
    bool crc1, crc2;
    int code, result;
    // The last five columns are what the parsed answer must show. A bad code keeps both check
    // values right, so it differs from a damaged frame. The result rows give the command as 0x33
    // and as 51, the same number, so both notations must be accepted, and a refused read carries
    // no data.
    size_t data;
  } cases[] = {
      {"crc1", false, true, 0x33, 0, 128},
      {"crc2", true, false, 0x33, 0, 128},
      {"badcode", true, true, 0x34, 0, 128},
      {"result:0x33:6", true, true, 0x33, 6, 0},
      {"result:51:104", true, true, 0x33, 104, 0},
  };
  for (const Case& c : cases) {
    SimProcess sim({"--jtag", "3", "--fault", std::string("3=") + c.fault});
    TestLine line(sim.ComPath(3), 9600);
    auto a = Exchange(line, 3, ReadBlock(1));
    ASSERT_TRUE(a) << c.fault;
    EXPECT_EQ(a->Crc1Ok, c.crc1) << c.fault;
    EXPECT_EQ(a->Crc2Ok, c.crc2) << c.fault;
    EXPECT_EQ(a->Code, c.code) << c.fault;
    EXPECT_EQ(a->Result, c.result) << c.fault;
    EXPECT_EQ(a->Data.size(), c.data) << c.fault;
    EXPECT_EQ(a->FrameNumber, 3) << c.fault;
    if (std::string(c.fault) == "crc2") {
      // Only the high byte is off: a receiver comparing 8 bits would miss it.
      uint16_t sum = 0;
      // The sum leaves out the start byte and the last three bytes. For a 137-byte answer it
      // covers indexes 1 to 133. The check value follows low byte first, at size - 2 and size - 1.
      for (size_t i = 1; i < a->Raw.size() - 3; ++i) sum = static_cast<uint16_t>(sum + static_cast<unsigned char>(a->Raw[i]));
      EXPECT_EQ(static_cast<unsigned char>(a->Raw[a->Raw.size() - 2]), sum & 0xFF);
      EXPECT_NE(static_cast<unsigned char>(a->Raw[a->Raw.size() - 1]), sum >> 8);
    }
  }
}

TEST(SimCommandFaults, NoiseComesBeforeTheStartByte) {
  SimProcess sim({"--jtag", "3", "--fault", "3=noise"});
  TestLine line(sim.ComPath(3), 9600);
  auto a = Exchange(line, 0, ReadBlock(1));
  ASSERT_TRUE(a);
  EXPECT_FALSE(a->Skipped.empty());
  // Noise holding 0x02 would look like the start of a frame, and the receiver would then lose the
  // real one behind it.
  EXPECT_EQ(a->Skipped.find('\x02'), std::string::npos);
  EXPECT_TRUE(a->Crc1Ok && a->Crc2Ok);
}

TEST(SimCommandFaults, LostShortSilentAndLateAnswers) {
  {
    // The second answer is lost but its command was carried out.
    SimProcess sim({"--jtag", "3", "--fault", "3=drop:2"});
    TestLine line(sim.ComPath(3), 9600);
    std::string data(128, '\x11');
    // This command is number 1 in the fault's count, so drop:2 hits the write that follows.
    ASSERT_TRUE(Exchange(line, 0, Bytes({0x35, 0, 0})));
    EXPECT_FALSE(Exchange(line, 1, Bytes({0x31}) + Block(9) + data, 300));
    auto a = Exchange(line, 2, ReadBlock(9));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->Data, data);
  }
  {
    SimProcess sim({"--jtag", "3", "--fault", "3=short:1"});
    TestLine line(sim.ComPath(3), 9600);
    line.Write(CommandFrame(0, ReadBlock(1)));
    // A whole answer to a block read is 7 + 2 + 128 = 137 bytes. The fault cuts three, so 134
    // arrive, too few for Exchange to parse.
    EXPECT_EQ(line.ReadFor(300).size(), 7u + 2 + 128 - 3);
    EXPECT_TRUE(Exchange(line, 1, ReadBlock(1))) << "only the first answer is cut";
  }
  {
    SimProcess sim({"--jtag", "3", "--fault", "3=silence"});
    TestLine line(sim.ComPath(3), 9600);
    line.Write(CommandFrame(0, Bytes({0x7A})));
    // Read raw, because a failed Exchange could also mean a damaged answer. Here not one byte may
    // come.
    EXPECT_EQ(line.ReadFor(300), "");
  }
  {
    SimProcess sim({"--jtag", "3", "--fault", "3=delay:300"});
    TestLine line(sim.ComPath(3), 9600);
    auto start = Clock::now();
    ASSERT_TRUE(Exchange(line, 0, Bytes({0x7A}), 2000));
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    // The lower bound allows 10 ms of slack below the 300 asked for, the upper one 500 ms for the
    // exchange itself and a busy machine.
    EXPECT_GE(ms, 290);
    EXPECT_LT(ms, 800);
  }
}

TEST(SimCommandFaults, AFaultGivenAgainAddsToTheFirst) {
  {
    // The numbers of silence and crc1 count commands, those of corrupt name memory blocks.
    // Commands 1 and 3 are therefore silent, 2 and 4 have a bad CRC1, and blocks 5 and 7 read back
    // wrong.
    SimProcess sim({"--jtag", "3", "--fault", "3=silence:1", "--fault", "3=crc1:2", "--fault",
                    "3=silence:3", "--fault", "3=crc1:4", "--fault", "3=corrupt:5", "--fault",
                    "3=corrupt:7"});
    TestLine line(sim.ComPath(3), 9600);
    EXPECT_FALSE(Exchange(line, 0, Bytes({0x7A}), 300));
    auto a = Exchange(line, 1, Bytes({0x7A}));
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->Crc1Ok);
    EXPECT_FALSE(Exchange(line, 2, Bytes({0x7A}), 300)) << "the second silence holds too";
    a = Exchange(line, 3, Bytes({0x7A}));
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->Crc1Ok) << "the second CRC1 fault holds too";
    a = Exchange(line, 4, Bytes({0x7A}));
    ASSERT_TRUE(a);
    // The fifth command is answered whole although corrupt:5 is set, since that 5 is a block and
    // not a command.
    EXPECT_TRUE(a->Crc1Ok && a->Crc2Ok);

    std::string data(128, '\x5A');
    ASSERT_TRUE(Exchange(line, 5, Bytes({0x35, 0, 0})));
    // Frame numbers run on from the exchanges above: 6 to 8 for the three writes, 9 to 11 for the
    // reads.
    uint8_t fn = 6;
    for (unsigned block : {5u, 6u, 7u}) ASSERT_TRUE(Exchange(line, fn++, Bytes({0x31}) + Block(block) + data));
    for (unsigned block : {5u, 6u, 7u}) {
      a = Exchange(line, fn++, ReadBlock(block));
      ASSERT_TRUE(a) << block;
      // One comparison covers both outcomes: block 6 must equal the data written, blocks 5 and 7
      // must differ from it.
      EXPECT_EQ(a->Data == data, block == 6) << "block " << block;
    }
  }
  {
    SimProcess sim({"--jtag", "3", "--fault", "3=delay:200", "--fault", "3=delay:200"});
    TestLine line(sim.ComPath(3), 9600);
    auto start = Clock::now();
    ASSERT_TRUE(Exchange(line, 0, Bytes({0x7A}), 2000));
    // Two delays of 200 ms add up to 400. If the second replaced the first, the answer would come
    // after about 200.
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 390);
  }
}

// Bytes spoiled on the wire, one frame counted from 1 in each direction: the answer as it
// leaves the device, and the command as the device reads it (seen in what it answers).
TEST(SimCommandFaults, FramesAreSpoiledByteByByteInEitherDirection) {
  // The answer of a device without faults is the pattern from which the spoiled ones are made.
  // This relies on separate runs giving the same bytes for the same command and frame number.
  const std::string clean = [] {
    SimProcess sim({"--jtag", "3"});
    TestLine line(sim.ComPath(3), 9600);
    line.Write(CommandFrame(0, Bytes({0x7A})));
    return line.ReadFor(300);
  }();
  ASSERT_EQ(clean.size(), 7u + 2 + 4);
  // Offsets count from 0. Dropping 99 bytes from offset 6 of a 13-byte answer runs past its end,
  // so just the first six bytes remain and the next frame is untouched.
  std::string flipped = clean, burst = clean, cut = clean.substr(0, 6), lost = clean, doubled = clean;
  flipped[5] = static_cast<char>(flipped[5] ^ 0xFF);
  for (size_t i = 3; i < 6; ++i) burst[i] = static_cast<char>(burst[i] ^ 0xFF);
  // Bytes 4 and 5 go, leaving 11. The doubled variant repeats byte 2 and has 14.
  lost.erase(4, 2);
  doubled.insert(2, 1, doubled[2]);
  const struct {
    const char* Fault;
    std::string Answer;
  } out[] = {{"out-flip:1:5", flipped}, {"out-flip:1:3:3", burst}, {"out-drop:1:6:99", cut},
             {"out-drop:1:4:2", lost},  {"out-dup:1:2", doubled}};
  for (const auto& c : out) {
    SCOPED_TRACE(c.Fault);
    SimProcess sim({"--jtag", "3", "--fault", std::string("3=") + c.Fault});
    TestLine line(sim.ComPath(3), 9600);
    line.Write(CommandFrame(0, Bytes({0x7A})));
    EXPECT_EQ(line.ReadFor(300), c.Answer);
    // Frame number 0 is used again on purpose: the answer is compared byte for byte with one
    // recorded for frame 0.
    line.Write(CommandFrame(0, Bytes({0x7A})));
    EXPECT_EQ(line.ReadFor(300), clean) << "only the first answer is spoiled";
  }

  // A command with a check byte inverted, a byte doubled or its code inverted is a frame
  // with bad check values; one that lost bytes is never whole and gets no answer.
  const struct {
    const char* Fault;
    int Code;  // of the answer, -1: none
    // A frame with bad check values is answered with result 104 and the code as it was read: 0x7A
    // inverted is 0x85, and the answer repeats 0x85.
    int Result;
  } in[] = {{"in-flip:1:5", 0x7A, 104}, {"in-dup:1:4", 0x7A, 104}, {"in-flip:1:4", 0x85, 104},
            {"in-drop:1:4", -1, 0}, {"in-drop:1:2:99", -1, 0}};
  for (const auto& c : in) {
    SCOPED_TRACE(c.Fault);
    SimProcess sim({"--jtag", "3", "--fault", std::string("3=") + c.Fault});
    TestLine line(sim.ComPath(3), 9600);
    auto a = Exchange(line, 0, Bytes({0x7A}), 300);
    ASSERT_EQ(a.has_value(), c.Code >= 0);
    if (a) {
      EXPECT_EQ(a->Code, c.Code);
      EXPECT_EQ(a->Result, c.Result);
    }
    // After a command that lost bytes the device must have given up the partial frame by now, or
    // it would take these bytes as its rest.
    a = Exchange(line, 1, Bytes({0x7A}));
    ASSERT_TRUE(a) << "the next command is read whole";
    EXPECT_EQ(a->Result, 0);
  }
}

// Unplugged: the command and all sent while the cable is out are lost, then the device
// answers as before. Rebooted: back at its own speed after one switched by command 0x37.
TEST(SimCommandFaults, UnpluggedAndRebootedDevicesComeBack) {
  {
    SimProcess sim({"--jtag", "3", "--fault", "3=unplug:2:500"});
    TestLine line(sim.ComPath(3), 9600);
    ASSERT_TRUE(Exchange(line, 0, Bytes({0x7A})));
    const auto out = Clock::now();
    EXPECT_FALSE(Exchange(line, 1, Bytes({0x7A}), 200));
    EXPECT_FALSE(Exchange(line, 1, Bytes({0x7A}), 200));
    // The clock was read before the cable went out, so 600 ms leaves about 100 beyond the outage
    // of 500. The two tries above take up to 400 and fall inside it.
    std::this_thread::sleep_until(out + std::chrono::milliseconds(600));
    EXPECT_TRUE(Exchange(line, 1, Bytes({0x7A})));
  }
  {
    SimProcess sim({"--jtag", "3", "--fault", "3=reboot:3:300"});
    TestLine line(sim.ComPath(3), 9600);
    ASSERT_TRUE(Exchange(line, 0, Bytes({0x37, 6})));
    // The answer to 0x37 still comes at 9600, so the line changes speed after that exchange and
    // not before.
    line.SetBaud(115200);
    ASSERT_TRUE(Exchange(line, 1, Bytes({0x7A})));
    EXPECT_FALSE(Exchange(line, 2, Bytes({0x7A}), 400));
    // The 400 ms wait above outlasts the 300 ms reboot, so this failure comes from the speed: the
    // device is back at 9600.
    EXPECT_FALSE(Exchange(line, 2, Bytes({0x7A}), 300)) << "still at the rate it was switched to";
    line.SetBaud(9600);
    EXPECT_TRUE(Exchange(line, 2, Bytes({0x7A})));
  }
}

TEST(SimCommandFaults, CloseTakesTheLineAway) {
  SimProcess sim({"--jtag", "3", "--fault", "3=close:2"});
  TestLine line(sim.ComPath(3), 9600);
  ASSERT_TRUE(Exchange(line, 0, Bytes({0x7A})));
  line.Write(CommandFrame(1, Bytes({0x7A})));
  pollfd p{line.Fd(), POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 1000), 1);
  // poll reports POLLHUP and POLLERR although just POLLIN was asked for.
  EXPECT_TRUE(p.revents & (POLLHUP | POLLERR)) << "the application's end sees the line go";
  char c;
  EXPECT_LE(read(line.Fd(), &c, 1), 0);
  struct stat st {};
  // lstat looks at the link itself, so a link left behind with its target gone would still count
  // as a port.
  EXPECT_NE(lstat(sim.ComPath(3).c_str(), &st), 0) << "the port is gone";
}

}  // namespace
