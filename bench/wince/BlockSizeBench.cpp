// A 64 MiB image sent with TftpBlockSize 1468 against 512, on loopback, in turn within
// every repeat (medians, spreads and run-by-run ratios of the throughput):
// - to the simulator: vorlink-cli wince --blksize N to vorlink-sim (granting up to 1468), its
//   own 64 MiB NK.bin; the time is the terminal's, from the write request to the end packet;
// - to tftpd-hpa: TTrivialFTP with BlockSize N, every file compared with its source.
// Goal: at least 2.5x the throughput with 1468-byte blocks (2.87x fewer round trips).
// Run: bench_wince_blksize [repeats (3)]; release build.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "BenchImage.h"
#include "BenchStats.h"
#include "comm/TaskState.h"
#include "integration/wince/TftpdHpa.h"
#include "platform/Platform.h"
#include "support/CliRun.h"
#include "support/LoopbackPort.h"
#include "support/SimProcess.h"
#include "wince/TrivialFTP.h"

namespace {

using bench::Clock;
using bench::Median;
using bench::Seconds;

// In 512-byte blocks this is 131072 full blocks; in 1468-byte blocks it is 45714 full ones and a
// shorter last one.
constexpr size_t kSize = 64u << 20;
constexpr int kSmall = 512, kLarge = 1468;

// Only a positive time gives a rate: 4 s is 64 / 4 = 16 MiB/s. Zero or less gives kFailed, so
// nothing is divided by zero.
double MiBPerSecond(double seconds) { return seconds > 0 ? static_cast<double>(kSize) / (1 << 20) / seconds : bench::kFailed; }

// A number field ("ms=4176") of the simulator's report line; -1 when missing.
long Field(const std::string& line, const std::string& name) {
  // The space and the "=" make the whole name match, so "ms" is not found inside a longer name
  // that ends in it.
  const size_t at = line.find(" " + name + "=");
  // Skips the space, the name and the "=": for " ms=4176" the number starts at at + 4, and atol
  // stops at the first character that is no digit.
  return at == std::string::npos ? -1 : std::atol(line.c_str() + at + name.size() + 2);
}

// Start must have returned true before Load is called: Load uses the simulator, the images and the
// home folder made there.
struct TSimBench {
  // Start gives this one port to both sides, through VORLINK_NET_PORT and as --bootme-port.
  uint16_t PcPort = testsupport::FreeLoopbackUdpPort();
  std::unique_ptr<SimProcess> Sim;
  std::string Images, Home;

  bool Start() {
    setenv("VORLINK_NET_PORT", std::to_string(PcPort).c_str(), 1);
    Sim = std::make_unique<SimProcess>(std::vector<std::string>{
        "--terminals", "1", "--tftp-port", "0", "--bootme-port", std::to_string(PcPort), "--model", "7", "--boot-delay",
        "1", "--tftp-max-blksize", std::to_string(kLarge)});
    Sim->ExportComDir();
    Images = Sim->TempFile("images");
    Home = Sim->TempFile("home");
    std::string out;
    // The size goes over in KiB: 64 MiB is 65536. It comes from kSize, which MiBPerSecond also
    // divides by the time.
    if (SimProcess::MakeImages(Images, &out, 7, {"--nk-kb", std::to_string(kSize >> 10)}) != 0) {
      std::printf("make-images failed: %s\n", out.c_str());
      return false;
    }
    std::filesystem::create_directories(Home);
    // The temporary stream closes at the end of this statement, so the settings are on file before
    // the first load.
    std::ofstream(Home + "/vorlink.ini") << "[SysParams]\r\nPauseBeforeLoad=100\r\n";
    return true;
  }

  // The terminal's transfer time of one load, seconds; kFailed when it failed.
  double Load(int blockSize) {
    clirun::TCliRun r = clirun::RunCli(
        VORLINK_CLI_PATH, Home,
        {"wince", "--port", "1", "--model", "7", "--folder", Images, "--format", "none", "--serial", "101", "--ip",
         "127.0.0.11", "--mask", "255.0.0.0", "--blksize", std::to_string(blockSize)});
    std::string line;
    // The report is waited for only after exit code 0, so a failed command does not cost the 5 s
    // as well.
    if (r.Code != 0 || !Sim->WaitForLine("IMAGE ", 5000, &line)) {
      std::printf("  load with %d-byte blocks failed (%d): %s\n%s", blockSize, r.Code, r.LastLine.c_str(), r.Err.c_str());
      return bench::kFailed;
    }
    // A load made with another block size than asked for would be timed under the wrong heading,
    // so it counts as failed; so does a missing field, which reads as -1.
    if (line.rfind("IMAGE OK ", 0) != 0 || Field(line, "blksize") != blockSize) {
      std::printf("  the terminal reports: %s\n", line.c_str());
      return bench::kFailed;
    }
    // ms=4176 becomes 4.176 s. A missing field becomes -0.001, which MiBPerSecond turns into
    // kFailed.
    return static_cast<double>(Field(line, "ms")) / 1000;
  }
};

// Sends the image from memory, so no file is read on the sending side while the clock runs.
double ToTftpdHpa(TTftpdHpa& server, const std::string& image, int blockSize) {
  TTaskState state;
  TTrivialFTP ftp(state);
  server.Aim(ftp);
  ftp.BlockSize = blockSize;
  std::istringstream stream(image);
  const std::string name = "blk" + std::to_string(blockSize) + ".bin";
  const auto start = Clock::now();
  try {
    ftp.SendFile(stream, server.RequestName(name));
  } catch (const std::exception& e) {
    std::printf("  %d-byte blocks to tftpd-hpa failed: %s\n", blockSize, e.what());
    return bench::kFailed;
  }
  // Taken before the wait and the compare, so that neither counts as transfer time.
  const double s = Seconds(Clock::now() - start);
  server.WaitTransfersEnded(5000);
  if (ftp.GetTransferBlockSize() != blockSize || platform::ReadWholeFile(server.FilePath(name)) != image) {
    std::printf("  %d-byte blocks to tftpd-hpa: granted %d, or the file differs\n", blockSize, ftp.GetTransferBlockSize());
    return bench::kFailed;
  }
  // Each repeat uses the same name again: with the old copy gone, a later compare cannot pass on
  // it.
  std::filesystem::remove(server.FilePath(name));
  return s;
}

// Both lists hold one time per run in the same order, as the ratios pair them by index. Times of 4
// s and 1.6 s give 16 and 40 MiB/s, a ratio of 2.5.
void Report(const char* peer, int repeats, const std::vector<double>& small, const std::vector<double>& large) {
  std::vector<double> smallRate, largeRate;
  for (double s : small) smallRate.push_back(MiBPerSecond(s));
  for (double s : large) largeRate.push_back(MiBPerSecond(s));
  std::printf("%s, 64 MiB, %d repeats, MiB/s as median (min-max): %d-byte blocks %s, %d-byte blocks %s; "
              "throughput ratio %s (goal >= 2.5)\n",
              peer, repeats, kSmall, bench::Spread(smallRate).c_str(), kLarge, bench::Spread(largeRate).c_str(),
              bench::Spread(bench::Ratios(largeRate, smallRate), "%.2f").c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is no number reads as 0 and is raised to one repeat.
  const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;

  TSimBench sim;
  // When the start fails, only this half is skipped; the tftpd-hpa half still runs.
  if (sim.Start()) {
    std::vector<double> small, large;
    for (int run = 0; run < repeats; ++run) {
      // A failed load is stored too, which keeps the two lists in step.
      small.push_back(sim.Load(kSmall));
      large.push_back(sim.Load(kLarge));
      std::printf("  vorlink-sim run %d: %d-byte blocks %.2f s, %d-byte blocks %.2f s\n", run + 1, kSmall, small.back(),
                  kLarge, large.back());
      std::fflush(stdout);
    }
    Report("vorlink-cli wince -> vorlink-sim", repeats, small, large);
  }
  // Destroyed here and not at the end of main, so that it does not last into the tftpd-hpa runs.
  sim.Sim.reset();

  TTftpdHpa server;
  if (!server.Available()) {
    std::printf("tftpd-hpa skipped: %s\n", server.Reason.c_str());
    return 0;
  }
  // Made once, outside the timed part, and shared by all runs; in random bytes a lost or repeated
  // block shows up in the compare.
  const std::string image = bench::RandomBytes(kSize);
  std::vector<double> small, large;
  for (int run = 0; run < repeats; ++run) {
    small.push_back(ToTftpdHpa(server, image, kSmall));
    large.push_back(ToTftpdHpa(server, image, kLarge));
    std::printf("  tftpd-hpa run %d: %d-byte blocks %.2f s, %d-byte blocks %.2f s\n", run + 1, kSmall, small.back(),
                kLarge, large.back());
    std::fflush(stdout);
  }
  Report("TTrivialFTP -> tftpd-hpa", repeats, small, large);
  return 0;
}
