// vorlink-cli bootloader and power on several ports at once against a vorlink-sim bench:
// every flash exact, one row per port and the count, the exit code, and Ctrl-C for all.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "core/RunJournal.h"
#include "support/SimJobs.h"

namespace {

using jobstest::InterruptAfterFrames;
using jobstest::NowMs;
using jobstest::Padded;
using jobstest::Pattern;
using jobstest::RunCli;
using jobstest::TCliRun;
using jobstest::TJobsSim;

// Cuts the closing rows off the progress lines, whose number varies from run to run. For 4 ports
// it takes the last 5 lines: a row for each port, in port order, and the count.
struct CliPortsTest : jobstest::TCliHomeTest {
  // The rows after the progress: the last ports + 1 lines.
  static std::vector<std::string> Summary(const TCliRun& run, size_t ports) {
    // A run that printed too little gives an empty list, so the caller's comparison fails with a
    // message and end() minus ports + 1 never points before begin().
    if (run.Lines.size() < ports + 1) return {};
    return {run.Lines.end() - static_cast<std::ptrdiff_t>(ports + 1), run.Lines.end()};
  }
};

// The bench: terminals 1-4 with their boot ROMs on COM5-8 and power boards on COM9-12.
std::vector<std::string> Bench() { return {"--terminals", "4", "--tftp-port", "0"}; }

}  // namespace

TEST_F(CliPortsTest, FourBootRomsAreWrittenInOneRunEachFlashExact) {
  TJobsSim sim(Bench(), {5, 6, 7, 8});
  // Neither length is a multiple of 512, so the padding of the last block is tested too: 3000
  // bytes fill 6 blocks (3072) and 5000 fill 10 (5120).
  const std::string nboot = Pattern(3000, 1), eboot = Pattern(5000, 2);
  TCliRun run = RunCli(Home, {"bootloader", "--port", "5-8", "--baud", "9600", "--nboot", sim.WriteFile("NBoot.bin", nboot),
                              "--eboot", sim.WriteFile("EBoot.nb0", eboot)});
  EXPECT_EQ(run.Code, 0) << run.Out << run.Err;
  EXPECT_EQ(Summary(run, 4), (std::vector<std::string>{"COM5\tуспешно\tЗапись выполнена успешно",
                                                        "COM6\tуспешно\tЗапись выполнена успешно",
                                                        "COM7\tуспешно\tЗапись выполнена успешно",
                                                        "COM8\tуспешно\tЗапись выполнена успешно", "Успешно: 4 из 4"}))
      << run.Out;
  // Without a terminal, progress lines carry their port.
  EXPECT_NE(run.Out.find("COM7: блок "), std::string::npos) << run.Out;
  for (int port : {5, 6, 7, 8}) {
    SCOPED_TRACE(port);
    const std::string flash = sim.StopAndReadFlash(port);
    // Stops here on a short dump, because substr throws when its start lies past the end; the
    // furthest byte read below is at 0x8000 + 5120 = 0x9400.
    ASSERT_GE(flash.size(), 0x10000u);
    EXPECT_EQ(flash.substr(0, 3072), Padded(nboot, 512));
    EXPECT_EQ(flash.substr(0x8000, 5120), Padded(eboot, 512));
    int writes = 0;
    for (const jobstest::TFrame& f : sim.Frames(port)) writes += f.Command == 0x31;
    // A 512-byte block goes out as four writes of 128 bytes, so 3072 / 128 = 24 for NBoot and 5120
    // / 128 = 40 for EBoot. A repeated write would raise the count.
    EXPECT_EQ(writes, 24 + 40);
  }
  // Each port's run is a record of its own in the journal.
  const std::vector<TRunRecord> records = ReadRunJournal(Home + "/" + kJournalFileName);
  ASSERT_EQ(records.size(), 4u);
  std::vector<int32_t> ports;
  for (const TRunRecord& r : records) {
    EXPECT_EQ(r.Task, "bootloader");
    EXPECT_TRUE(r.Success()) << r.Message;
    ports.push_back(r.Port);
  }
  // The four runs go on at once and may be journalled in any order, so the ports are sorted before
  // they are compared.
  std::sort(ports.begin(), ports.end());
  EXPECT_EQ(ports, (std::vector<int32_t>{5, 6, 7, 8}));
}

TEST_F(CliPortsTest, FourPowerBoardsAreWrittenInOneRunEachFlashExact) {
  TJobsSim sim(Bench(), {9, 10, 11, 12});
  const std::string image = Pattern(2000, 3);
  // The list mixes single ports with a range, and must come out as the same four ports as the
  // bench above.
  TCliRun run = RunCli(Home, {"power", "--port", "9,10,11-12", "--baud", "38400", "--write-baud", "115200", "--file",
                              sim.WriteFile("QvPwr.bin", image)});
  EXPECT_EQ(run.Code, 0) << run.Out << run.Err;
  EXPECT_EQ(run.LastLine, "Успешно: 4 из 4") << run.Out;
  for (int port : {9, 10, 11, 12}) {
    SCOPED_TRACE(port);
    const std::string flash = sim.StopAndReadFlash(port);
    ASSERT_GE(flash.size(), 2304u);
    EXPECT_EQ(flash.substr(0, 2048), Padded(image, 256));
    // 2000 bytes are padded to 8 pages of 256. The ninth page must still read as erased, which
    // shows that nothing was written past the image.
    EXPECT_EQ(flash.substr(2048, 256), std::string(256, '\xFF'));
    // Written at 115200, each board switched back to 38400 (index 4) at its end.
    const std::vector<jobstest::TFrame> frames = sim.Frames(port);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().Command, 0x37);
    // The index counts from 0 through 2400, 4800, 9600, 19200, 38400, so 38400 is 4. It is
    // compared in the low byte alone.
    EXPECT_EQ(frames.back().Block & 0xFF, 4);
  }
}

TEST_F(CliPortsTest, APortThatFailsFailsTheRunAndTheOthersStillSucceed) {
  TJobsSim sim({"--jtag", "2", "--silent", "3", "--held", "4", "--jtag", "5"});
  // The short time-out and the single try keep the silent COM3 from holding up the test.
  TCliRun run = RunCli(Home, {"bootloader", "--port", "2-5", "--baud", "9600", "--timeout", "200", "--repeats", "1",
                              "--nboot", sim.WriteFile("NBoot.bin", Pattern(600, 4)), "--eboot",
                              sim.WriteFile("EBoot.nb0", Pattern(200, 5))});
  EXPECT_EQ(run.Code, 1) << run.Out << run.Err;
  const std::vector<std::string> rows = Summary(run, 4);
  ASSERT_EQ(rows.size(), 5u) << run.Out;
  EXPECT_EQ(rows[0], "COM2\tуспешно\tЗапись выполнена успешно");
  // For the two failed ports the row's start is compared and the reason is left open; what matters
  // is that COM2 and COM5 on either side still succeed.
  EXPECT_EQ(rows[1].rfind("COM3\tошибка\t", 0), 0u) << rows[1];
  EXPECT_EQ(rows[2].rfind("COM4\tошибка\t", 0), 0u) << rows[2];
  EXPECT_EQ(rows[3], "COM5\tуспешно\tЗапись выполнена успешно");
  EXPECT_EQ(rows[4], "Успешно: 2 из 4");
}

TEST_F(CliPortsTest, CtrlCStopsEveryPort) {
  // Each board stops answering at its third frame; the time-out is far longer than a stop.
  std::vector<std::string> args;
  for (int port : {2, 3, 4}) {
    args.insert(args.end(), {"--power", std::to_string(port), "--fault", std::to_string(port) + "=silence:3"});
  }
  TJobsSim sim(args);
  const std::string image = sim.WriteFile("QvPwr.bin", Pattern(4096, 6));
  int64_t signalled = 0;
  TCliRun run = RunCli(Home, {"power", "--port", "2-4", "--file", image, "--timeout", "8000", "--repeats", "1"},
                       InterruptAfterFrames(sim, {2, 3, 4}, 3, signalled));
  // 1500 ms is far below the 8000 ms time-out, so passing means that the waits were cut short on
  // all three ports and did not run out.
  EXPECT_LT(NowMs() - signalled, 1500);
  EXPECT_EQ(run.Code, 130) << run.Out << run.Err;
  EXPECT_EQ(Summary(run, 3), (std::vector<std::string>{"COM2\tошибка\tОперация отменена", "COM3\tошибка\tОперация отменена",
                                                        "COM4\tошибка\tОперация отменена", "Успешно: 0 из 3"}))
      << run.Out;
}

TEST_F(CliPortsTest, PortListsThatMakeNoSenseAreRefused) {
  struct Case {
    const char* Ports;
    const char* Says;
  };
  for (const Case& c : {Case{"5-3", "--port: the range 5-3 runs backwards"}, Case{"3,4,3", "--port: COM3 is given twice"},
                        Case{"2,x", "--port: 'x' is not an integer"}, Case{"0-2", "--port: 0 is out of range 1..255"}}) {
    SCOPED_TRACE(c.Ports);
    // The image does not exist either, but a missing file ends with exit code 1. Getting 2 shows
    // that the port list was refused first.
    TCliRun run = RunCli(Home, {"power", "--port", c.Ports, "--file", "/nowhere/QvPwr.bin"});
    EXPECT_EQ(run.Code, 2);
    EXPECT_NE(run.Err.find(c.Says), std::string::npos) << run.Err;
  }
}
