#pragma once
// Starts vorlink-sim for a test: a fresh temporary COM folder, the given arguments, and
// a wait for its READY line. The destructor stops it (SIGTERM, then SIGKILL if it hangs)
// and removes the folder. Stdout lines after READY are collected for WaitForLine.
//
// A simulator that did not end as it was asked fails the running test (ADD_FAILURE, with
// its stderr): one that crashed or exited with an error code, on its own or at the stop,
// was killed by a signal other than SIGTERM and those the test sent through Signal, or
// hung after SIGTERM. Outside a test (a benchmark, the Windows tests' host side) the text
// goes to stderr. Stop finds it, once; a later Stop or the destructor finds nothing more.
//
//   SimProcess sim({"--jtag", "3"});
//   setenv("VORLINK_COM_DIR", sim.ComDir().c_str(), 1);   // or sim.ExportComDir()
//
// Thread safety: one test thread drives the object; the reader thread only appends lines.
//
// Cross-built for Windows (SimProcessWin32.cpp), the simulator runs on the host beside
// wine: each call goes to the host side (tests/windows/host/SimHost.cpp), which starts it,
// maps its ports into the prefix as COM links on ExportComDir and translates the Windows
// paths of the arguments; TempFile and Signal work the same, with host signal numbers.

#include <sys/types.h>

#include <csignal>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
// The host's (Linux) numbers, which Windows lacks.
#ifndef SIGUSR1
#define SIGUSR1 10
#endif
#ifndef SIGUSR2
#define SIGUSR2 12
#endif
#endif

class SimProcess {
 public:
  // Throws std::runtime_error (with what the simulator printed) when it does not get ready.
  explicit SimProcess(std::vector<std::string> args, int readyTimeoutMs = 10000);
  ~SimProcess();
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  // The simulator's executable (VORLINK_SIM_PATH).
  static std::string Path();
  // Runs the simulator to its end (for usage errors, make-images): exit code, and its
  // stdout and stderr together in output.
  static int RunToExit(const std::vector<std::string>& args, std::string* output, int timeoutMs = 30000);
  // make-images: the sample files of a model in folder (extra: further options such as
  // --nk-kb); the exit code, with what the simulator printed in output.
  static int MakeImages(const std::string& folder, std::string* output, int model = 7,
                        const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args{"make-images", "--model", std::to_string(model), "--folder", folder};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunToExit(args, output);
  }

  const std::string& ComDir() const { return comDir; }
  std::string ComPath(int n) const;
  // A file name inside the temporary folder (removed with it), for --flash-out and such.
  std::string TempFile(const std::string& name) const;
  void ExportComDir() const;

  // The simulator may end of it: that is no fault.
  void Signal(int sig) const;
#ifndef _WIN32
  // The simulator's process (a benchmark pins it to a CPU).
  pid_t Pid() const { return pid; }
#endif
  // Waits for the next stdout line that starts with prefix, looking only at lines after
  // the previous match. False on time-out.
  bool WaitForLine(const std::string& prefix, int timeoutMs, std::string* line = nullptr);
  // Every stdout line so far (READY and what came before it included).
  std::vector<std::string> Lines() const;
  // SIGTERM and wait; returns the exit status (128 + signal when killed, -1 if already stopped).
  int Stop(int timeoutMs = 5000);
  // What that stop found wrong with the simulator's end, its stderr included; empty when
  // it ended as asked (or was not stopped yet).
  const std::string& Problem() const { return problem; }

  // Fails the running test with the text, or prints it when no test runs.
  static void Report(const std::string& problem);

 private:
  std::string comDir;
  std::string problem;
#ifdef _WIN32
  int id = 0;  // the host side's name for this simulator
#else
  int Finish(int timeoutMs, bool report);
  void ReadOutput();
  void ReadErrors();
  void RemoveFolder();

  std::string description;  // the arguments, for the report
  pid_t pid = -1;
  int outFd = -1;
  int errFd = -1;
  std::thread reader;
  std::thread errReader;
  mutable std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> lines;
  std::string errors;
  mutable std::vector<int> sent;  // signals the test sent
  bool eof = false;
  size_t cursor = 0;
#endif
};
