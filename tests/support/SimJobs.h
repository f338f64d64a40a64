#pragma once
// vorlink-sim for the job tests: a frame log with each frame's command and block number,
// flash files read back after the simulator has saved them, the main-thread queue drained
// while waiting, and vorlink-cli run as a process.

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/CliRun.h"
#include "support/FrameLog.h"
#include "support/Millis.h"
#include "support/SimProcess.h"
#include "support/DrainUntil.h"

namespace jobstest {

struct TFrame {
  int Port = 0;
  int FrameNumber = -1;
  int Command = -1;
  int Block = -1;  // the two bytes after the code, low first (erase, write, read)
  std::string State;
};

class TJobsSim {
 public:
  // args: the simulator's ports and faults; flashPorts: ports whose flash is saved.
  explicit TJobsSim(std::vector<std::string> args, std::vector<int> flashPorts = {});
  ~TJobsSim();
  TJobsSim(const TJobsSim&) = delete;
  TJobsSim& operator=(const TJobsSim&) = delete;

  std::vector<TFrame> Frames(int port) const;
  // Stops the simulator (it saves the flash at exit) and returns the port's flash.
  std::string StopAndReadFlash(int port);
  // A file in the simulator's temporary folder, with that content.
  std::string WriteFile(const std::string& name, const std::string& content) const;

  SimProcess& Process() { return *Sim; }

 private:
  testsupport::TFrameLog Log;
  std::string FlashDir;
  std::vector<int> FlashPorts;
  std::unique_ptr<SimProcess> Sim;
};

// Bytes that differ from block to block and from 0xFF.
std::string Pattern(size_t length, int seed);
// data filled up to a whole number of units with 0xFF, as the loaders write it.
std::string Padded(const std::string& data, size_t unit);

using testsupport::NowMs;

// For RunCli's during: SIGINT once each of the ports has seen that many frames, 200 ms
// later; the time of the signal in signalledMs.
std::function<void(int pid)> InterruptAfterFrames(TJobsSim& sim, std::vector<int> ports, size_t frames,
                                                  int64_t& signalledMs, int signal = SIGINT);

// A test of vorlink-cli runs with a private VORLINK_HOME, removed afterwards.
struct TCliHomeTest : ::testing::Test {
  void SetUp() override;
  void TearDown() override;
  std::string Home;
};

// vorlink-cli as a process, with VORLINK_HOME in a private folder and the simulator's COM
// folder. during(pid) runs while it goes (it may signal it). Inline: VORLINK_CLI_PATH is
// defined by the test that includes this, not by the support library.
using TCliRun = clirun::TCliRun;
#ifdef VORLINK_CLI_PATH
inline TCliRun RunCli(const std::string& home, std::vector<std::string> args,
                      const std::function<void(int pid)>& during = nullptr) {
  return clirun::RunCli(VORLINK_CLI_PATH, home, std::move(args), during);
}
inline TCliRun RunCliReadOnlyHome(const std::string& home, std::vector<std::string> args) {
  return clirun::RunCliReadOnlyHome(VORLINK_CLI_PATH, home, std::move(args));
}
#endif

}  // namespace jobstest
