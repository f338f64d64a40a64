// The simulator's ports as the application finds them: links, held and silent ports,
// line speed, open and close, pacing, start-up errors.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "TestLine.h"
#include "support/SimProcess.h"

namespace {

using Clock = std::chrono::steady_clock;

// lstat looks at the link itself; stat would follow it and report the terminal behind it.
bool IsLink(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

TEST(SimPorts, LinksComeUpBeforeReadyAndGoAtExit) {
  // One port of each kind, since a held or silent port needs its link as much as a device does.
  SimProcess sim({"--jtag", "3", "--power", "12", "--silent", "5", "--held", "6"});
  for (int n : {3, 12, 5, 6}) {
    EXPECT_TRUE(IsLink(sim.ComPath(n))) << n;
    char target[64] = {};
    // readlink writes no closing zero. The zeroed array and the size less one keep target a valid
    // C string.
    ASSERT_GT(readlink(sim.ComPath(n).c_str(), target, sizeof target - 1), 0);
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(std::string(target).rfind("/dev/pts/", 0), 0u) << target;
  }
  EXPECT_EQ(sim.Stop(), 0);
  for (int n : {3, 12, 5, 6}) EXPECT_FALSE(IsLink(sim.ComPath(n))) << n;
}

TEST(SimPorts, HeldPortCannotBeTakenAndSilentPortNeverAnswers) {
  SimProcess sim({"--held", "6", "--silent", "5", "--jtag", "3"});
  // Opening a held port works; it is the lock that is refused. LOCK_NB makes flock fail at once
  // instead of waiting for the holder, and errno is checked before close can change it.
  int held = open(sim.ComPath(6).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(held, 0);
  EXPECT_EQ(flock(held, LOCK_EX | LOCK_NB), -1);
  EXPECT_EQ(errno, EWOULDBLOCK);
  close(held);

  int free = open(sim.ComPath(3).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(free, 0);
  EXPECT_EQ(flock(free, LOCK_EX | LOCK_NB), 0) << "a device's port is free to lock";
  close(free);

  // Tried at several speeds so that the silence cannot be put down to a wrong baud rate.
  for (int baud : {2400, 9600, 115200}) {
    TestLine silent(sim.ComPath(5), baud);
    silent.Write(CommandFrame(0, ReadBlock(1)));
    EXPECT_EQ(silent.ReadFor(150), "") << baud;
  }
}

TEST(SimPorts, DevicesAnswerOnlyAtTheirOwnSpeed) {
  // Both ports get a speed of their own, one at the low end and one at the high end, so the table
  // can miss from above and from below.
  SimProcess sim({"--jtag", "3", "--baud", "3=2400", "--power", "4", "--baud", "4=115200"});
  struct Case {
    int port, baud;
    bool answers;
  } cases[] = {{3, 2400, true}, {3, 9600, false}, {3, 115200, false},
               {4, 115200, true}, {4, 38400, false}, {4, 2400, false}};
  for (const Case& c : cases) {
    TestLine line(sim.ComPath(c.port), c.baud);
    line.Write(CommandFrame(0, ReadBlock(1)));
    // Raw bytes are collected instead of a parsed answer, because at the wrong speed there may be
    // garbage, which the test allows.
    std::string got = line.ReadFor(300);
    if (c.answers) {
      // Seven frame bytes (STX, number, 0, LEN and three check bytes), two for code and result,
      // and 128 of data: 137.
      EXPECT_EQ(got.size(), 7u + 2 + 128) << c.port << " at " << c.baud;
    } else {
      // ReadAnswer hunts for 0x02, so without that byte no garbage can be taken for the start of a
      // frame.
      EXPECT_EQ(got.find('\x02'), std::string::npos) << c.port << " at " << c.baud << ": nothing a host could decode";
    }
  }
}

TEST(SimPorts, WriteBaudRateSwitchesAfterItsAnswer) {
  SimProcess sim({"--jtag", "3"});
  TestLine line(sim.ComPath(3), 9600);
  // Command 0x37 with index 6 selects 115200, and index 0 further down selects 2400. The answer to
  // the switch itself still comes at the old speed, so the line is changed only after reading it.
  auto a = Exchange(line, 0, Bytes({0x37, 6}));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->Result, 0);
  // The line is still at 9600 here, so this command must go unanswered.
  EXPECT_FALSE(Exchange(line, 1, ReadBlock(1), 300)) << "the old speed is gone";
  line.SetBaud(115200);
  auto b = Exchange(line, 2, ReadBlock(1));
  ASSERT_TRUE(b);
  // Number 2 shows that this answers the new command and not the one sent at the old speed.
  EXPECT_EQ(b->FrameNumber, 2);
  // Back down again at the new speed.
  ASSERT_TRUE(Exchange(line, 3, Bytes({0x37, 0})));
  line.SetBaud(2400);
  EXPECT_TRUE(Exchange(line, 4, ReadBlock(1), 1500));
}

TEST(SimPorts, WhatTheApplicationDidNotReadIsGoneWhenItReopens) {
  // The 200 ms delay leaves time to close the port between the command and its answer.
  SimProcess sim({"--jtag", "3", "--fault", "3=delay:200"});
  {
    TestLine line(sim.ComPath(3), 9600);
    line.Write(CommandFrame(0, ReadBlock(1)));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }  // closed before the answer: the answer is lost on the wire
  // Together with the 50 ms before the close this passes the 200 ms at which the answer falls due,
  // so it comes while the port is closed.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  {
    TestLine line(sim.ComPath(3), 9600);
    // Silence first, then a fresh exchange: the old answer must be gone and the port must still
    // work.
    EXPECT_EQ(line.ReadFor(100), "");
    auto a = Exchange(line, 1, ReadBlock(1));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->FrameNumber, 1);
  }
  {
    TestLine line(sim.ComPath(3), 9600);
    line.Write(CommandFrame(2, ReadBlock(1)));
    // Twice the delay, so the answer has reached the port and lies there unread when the line
    // closes.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));  // answered, never read
  }
  // The simulator learns of the close from inotify, a moment after it happened.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  TestLine line(sim.ComPath(3), 9600);
  EXPECT_EQ(line.ReadFor(100), "") << "an unread answer does not wait for the next open";
}

// The application before leaves line noise the simulator has not read yet and closes; the
// next one opens and sends at once, so its open and its command come in while the noise is
// being read. Its command must be answered to it, not into the port that closed.
TEST(SimPorts, AnApplicationThatOpensAtOnceAfterAnotherGetsItsFirstAnswer) {
  SimProcess sim({"--jtag", "3"});
  const std::string noise(16384, '\x55');  // no start byte: nothing to answer
  for (uint8_t fn = 0; fn < 20; ++fn) {
    // The temporary is destroyed at the end of this statement, so the first application has closed
    // the port before the next line opens it.
    TestLine(sim.ComPath(3), 9600).Write(noise);
    TestLine line(sim.ComPath(3), 9600);
    // The round number is the frame number, so an answer left from an earlier round would be
    // noticed.
    auto a = Exchange(line, fn, ReadBlock(1));
    ASSERT_TRUE(a) << "round " << int{fn};
    EXPECT_EQ(a->FrameNumber, fn);
  }
}

TEST(SimPorts, PaceGivesTheWireTime) {
  // A block read at 9600: an 8-byte command and a 137-byte answer, 10 bits a byte.
  const double wireMs = (8 + 137) * 10 * 1000.0 / 9600;
  SimProcess sim({"--jtag", "3", "--pace"});
  TestLine line(sim.ComPath(3), 9600);
  // This first exchange is left out of the timing.
  ASSERT_TRUE(Exchange(line, 0, ReadBlock(1)));
  const int rounds = 4;
  auto start = Clock::now();
  for (int i = 0; i < rounds; ++i) ASSERT_TRUE(Exchange(line, static_cast<uint8_t>(i), ReadBlock(1), 2000));
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / rounds;
  // With wireMs at about 151 ms the mean must lie between 148 and 186 ms. The lower limit shows
  // that the pace is kept, the upper one that little is added to it.
  EXPECT_GE(ms, wireMs * 0.98);
  EXPECT_LE(ms, wireMs * 1.2 + 5);

  SimProcess fast({"--jtag", "3"});
  TestLine quick(fast.ComPath(3), 9600);
  start = Clock::now();
  for (int i = 0; i < rounds; ++i) ASSERT_TRUE(Exchange(quick, 0, ReadBlock(1)));
  double quickMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / rounds;
  // Without --pace the same reads must take less than about 38 ms each, which shows that the time
  // above came from the pacing.
  EXPECT_LT(quickMs, wireMs / 4);
}

TEST(SimPorts, FrameLogHasOneLinePerFrame) {
  char name[] = "/tmp/vorlink-sim-log-XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  // Only the name is needed; mkstemp has created the file, so the name is taken.
  close(fd);
  {
    // The inner block ends the simulator before the log is opened for reading.
    SimProcess sim({"--jtag", "3", "--frame-log", name});
    TestLine line(sim.ComPath(3), 9600);
    ASSERT_TRUE(Exchange(line, 0, Bytes({0x7A})));
    std::string bad = CommandFrame(1, Bytes({0x33, 1, 0}));
    // The last byte is the high half of the sum. Changing it leaves CRC1 right, so the log must
    // blame crc2 alone.
    bad[bad.size() - 1] ^= 1;
    line.Write(bad);
    // A damaged frame gets an answer too. Waiting for it makes sure the frame was handled before
    // the simulator is stopped.
    ASSERT_TRUE(ReadAnswer(line, 1000));
  }
  FILE* f = std::fopen(name, "r");
  ASSERT_NE(f, nullptr);
  char l1[256] = {}, l2[256] = {}, l3[256] = {};
  ASSERT_NE(std::fgets(l1, sizeof l1, f), nullptr);
  ASSERT_NE(std::fgets(l2, sizeof l2, f), nullptr);
  // No third line: the two answers are not logged.
  EXPECT_EQ(std::fgets(l3, sizeof l3, f), nullptr);
  std::fclose(f);
  std::remove(name);
  EXPECT_STREQ(l1, "COM3 1 fn=0 cmd=7A ok 02 00 00 01 7A 7B 7B 00\n");
  // Just the start is compared, up to the data; the check bytes behind it are left open.
  EXPECT_EQ(std::string(l2).rfind("COM3 2 fn=1 cmd=33 crc2 02 01 00 03 33 01 00", 0), 0u) << l2;
}

TEST(SimPorts, StartErrorsAreReported) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--jtag", "3", "--fault", "3=wobble"}, "unknown fault"},
      {{"--jtag", "3", "--baud", "3=14400"}, "seven rates"},
      {{"--silent", "3", "--fault", "3=crc1"}, "no device on COM3"},
      {{"--jtag", "3", "--fault", "3=nobootme"}, "command protocol"},
      {{"--jtag", "3", "--power", "3"}, "twice"},
      {{"--jtag", "3"}, "--com-dir"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    // Without a directory the start would fail for that reason, so the other cases are given one
    // to reach their own error. The last case goes without because that is the error it wants.
    if (std::string(c.says) != "--com-dir") args.insert(args.begin(), {"--com-dir", "/tmp"});
    std::string out;
    // Exit code 2 stands for a refused start, and the text must name the reason; asking for help
    // ends with 0.
    EXPECT_EQ(SimProcess::RunToExit(args, &out), 2) << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
  }
  std::string help;
  EXPECT_EQ(SimProcess::RunToExit({"--help"}, &help), 0);
  EXPECT_NE(help.find("--flash-out"), std::string::npos);
  EXPECT_NE(help.find("Erase block k"), std::string::npos);
}

}  // namespace
