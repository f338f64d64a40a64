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

TEST(SimCommandFaults, AnswersAreSpoiledAsAsked) {
  struct Case {
    const char* fault;
    bool crc1, crc2;
    int code, result;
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
  EXPECT_EQ(a->Skipped.find('\x02'), std::string::npos);
  EXPECT_TRUE(a->Crc1Ok && a->Crc2Ok);
}

TEST(SimCommandFaults, LostShortSilentAndLateAnswers) {
  {
    // The second answer is lost but its command was carried out.
    SimProcess sim({"--jtag", "3", "--fault", "3=drop:2"});
    TestLine line(sim.ComPath(3), 9600);
    std::string data(128, '\x11');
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
    EXPECT_EQ(line.ReadFor(300).size(), 7u + 2 + 128 - 3);
    EXPECT_TRUE(Exchange(line, 1, ReadBlock(1))) << "only the first answer is cut";
  }
  {
    SimProcess sim({"--jtag", "3", "--fault", "3=silence"});
    TestLine line(sim.ComPath(3), 9600);
    line.Write(CommandFrame(0, Bytes({0x7A})));
    EXPECT_EQ(line.ReadFor(300), "");
  }
  {
    SimProcess sim({"--jtag", "3", "--fault", "3=delay:300"});
    TestLine line(sim.ComPath(3), 9600);
    auto start = Clock::now();
    ASSERT_TRUE(Exchange(line, 0, Bytes({0x7A}), 2000));
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_GE(ms, 290);
    EXPECT_LT(ms, 800);
  }
}

TEST(SimCommandFaults, AFaultGivenAgainAddsToTheFirst) {
  {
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
    EXPECT_TRUE(a->Crc1Ok && a->Crc2Ok);

    std::string data(128, '\x5A');
    ASSERT_TRUE(Exchange(line, 5, Bytes({0x35, 0, 0})));
    uint8_t fn = 6;
    for (unsigned block : {5u, 6u, 7u}) ASSERT_TRUE(Exchange(line, fn++, Bytes({0x31}) + Block(block) + data));
    for (unsigned block : {5u, 6u, 7u}) {
      a = Exchange(line, fn++, ReadBlock(block));
      ASSERT_TRUE(a) << block;
      EXPECT_EQ(a->Data == data, block == 6) << "block " << block;
    }
  }
  {
    SimProcess sim({"--jtag", "3", "--fault", "3=delay:200", "--fault", "3=delay:200"});
    TestLine line(sim.ComPath(3), 9600);
    auto start = Clock::now();
    ASSERT_TRUE(Exchange(line, 0, Bytes({0x7A}), 2000));
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 390);
  }
}

TEST(SimCommandFaults, CloseTakesTheLineAway) {
  SimProcess sim({"--jtag", "3", "--fault", "3=close:2"});
  TestLine line(sim.ComPath(3), 9600);
  ASSERT_TRUE(Exchange(line, 0, Bytes({0x7A})));
  line.Write(CommandFrame(1, Bytes({0x7A})));
  pollfd p{line.Fd(), POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 1000), 1);
  EXPECT_TRUE(p.revents & (POLLHUP | POLLERR)) << "the application's end sees the line go";
  char c;
  EXPECT_LE(read(line.Fd(), &c, 1), 0);
  struct stat st {};
  EXPECT_NE(lstat(sim.ComPath(3).c_str(), &st), 0) << "the port is gone";
}

}  // namespace
