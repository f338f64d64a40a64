/*
 * Runs the simulator for job tests and turns what it leaves behind, a frame log and flash files,
 * into values to compare. File names are settled before the start because they go in as arguments.
 * The log can be read while the simulator runs, but the flash only after it has stopped.
 * InterruptAfterFrames uses the growing log to time a signal to another process.
 */
#include "support/SimJobs.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/ReadAll.h"

namespace jobstest {

namespace {

std::string FlashFileName(int port) { return "flash" + std::to_string(port) + ".bin"; }

}  // namespace

TJobsSim::TJobsSim(std::vector<std::string> args, std::vector<int> flashPorts) : FlashPorts(std::move(flashPorts)) {
  args = Log.Args(std::move(args));
  // The flash files go into the simulator's own folder, named before it starts.
  char dir[] = "/tmp/vorlink-jobs-flash-XXXXXX";
  std::string flashDir = mkdtemp(dir);
  for (int port : FlashPorts) {
    args.push_back("--flash-out");
    // For port 3 the option's value reads like "3=<flashDir>/flash3.bin".
    args.push_back(std::to_string(port) + "=" + flashDir + "/" + FlashFileName(port));
  }
  FlashDir = flashDir;
  Sim = std::make_unique<SimProcess>(args);
  Sim->ExportComDir();
}

TJobsSim::~TJobsSim() {
  // The simulator must end first, as it saves the flash on its way out. Only then can the files be
  // deleted, and rmdir needs the folder empty.
  Sim.reset();
  unsetenv("VORLINK_COM_DIR");
  for (int port : FlashPorts) unlink((FlashDir + "/" + FlashFileName(port)).c_str());
  rmdir(FlashDir.c_str());
}

std::vector<TFrame> TJobsSim::Frames(int port) const {
  std::vector<TFrame> frames;
  for (const testsupport::TFrameLogLine& l : Log.Lines(port)) {
    unsigned command = 0;
    if (std::sscanf(l.Command.c_str(), "%x", &command) != 1) continue;  // cmd=--: no command
    TFrame f;
    f.Port = l.Port;
    f.FrameNumber = l.FrameNumber;
    f.Command = static_cast<int>(command);
    f.State = l.State;
    // The frame in hex: 02 fn 00 len code lo hi ...
    std::vector<int> bytes;
    std::istringstream hex(l.Frame);
    for (std::string b; hex >> b;) bytes.push_back(std::stoi(b, nullptr, 16));
    // The block needs bytes 5 and 6, so at least seven bytes: 34 02 there gives 0x0234, block 564.
    // A shorter frame keeps Block at -1.
    if (bytes.size() >= 7) f.Block = bytes[5] | (bytes[6] << 8);
    frames.push_back(f);
  }
  return frames;
}

std::string TJobsSim::StopAndReadFlash(int port) {
  // A second call for another port is fine: the simulator is then already stopped and only the
  // file is read.
  Sim->Stop();
  return testfile::ReadAll(FlashDir + "/" + FlashFileName(port));
}

std::string TJobsSim::WriteFile(const std::string& name, const std::string& content) const {
  std::string path = Sim->TempFile(name);
  // The unnamed stream is closed at the end of the statement, so the content is in the file before
  // the path is returned.
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

std::string Pattern(size_t length, int seed) {
  std::string data(length, '\0');
  // The remainder is at most 250, so 0xFF never occurs and padding stays recognisable. i / 128
  // adds one more per 128 bytes: with seed 1, byte 0 is 1 and byte 128 is 3970 % 251 = 205.
  for (size_t i = 0; i < length; ++i) data[i] = static_cast<char>((i * 31 + static_cast<size_t>(seed) + i / 128) % 251);
  return data;
}

std::function<void(int pid)> InterruptAfterFrames(TJobsSim& sim, std::vector<int> ports, size_t frames,
                                                  int64_t& signalledMs, int signal) {
  // sim and signalledMs are captured by reference and must outlive the returned function; ports
  // and frames are copies.
  return [&sim, ports, frames, &signalledMs, signal](int pid) {
    auto allThere = [&] {
      for (int port : ports)
        if (sim.Frames(port).size() < frames) return false;
      return true;
    };
    // After 10 s the wait is given up and the signal is sent all the same, so the process is not
    // left running unsignalled.
    for (int64_t until = NowMs() + 10000; !allThere() && NowMs() < until;)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    signalledMs = NowMs();
    kill(pid, signal);
  };
}

void TCliHomeTest::SetUp() {
  // mkdtemp writes the final name over the X's, so it needs a writable array, not a literal.
  char tmpl[] = "/tmp/vorlink-cli-home-XXXXXX";
  Home = mkdtemp(tmpl);
}

void TCliHomeTest::TearDown() { std::filesystem::remove_all(Home); }

std::string Padded(const std::string& data, size_t unit) {
  // The outer remainder turns a full unit into nothing: 500 bytes with unit 512 get 12 more, 512
  // bytes get 0. unit must not be 0.
  return data + std::string((unit - data.size() % unit) % unit, '\xFF');
}

}  // namespace jobstest
