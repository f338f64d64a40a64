#pragma once
// vorlink-sim for the driver tests: the simulator with a frame log, its COM folder exported
// as VORLINK_COM_DIR, and the frames it received on one port.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/SimProcess.h"

namespace simtest {

// One line of the frame log: "COM<n> <k> fn=<number> cmd=<hex> <state> <frame hex>".
struct TLoggedFrame {
  int Port = 0;
  int FrameNumber = -1;
  std::string Command;
  std::string State;
};

class TSim {
  std::string LogPath;  // before Sim: the simulator's arguments name it

 public:
  explicit TSim(std::vector<std::string> args) : Sim(WithFrameLog(args)) { Sim.ExportComDir(); }
  ~TSim() {
    unsetenv("VORLINK_COM_DIR");
    unlink(LogPath.c_str());
  }

  std::vector<TLoggedFrame> Frames(int port) const {
    std::vector<TLoggedFrame> frames;
    std::ifstream in(LogPath);
    for (std::string line; std::getline(in, line);) {
      TLoggedFrame f;
      char command[16] = {0}, state[16] = {0};
      int k;
      if (std::sscanf(line.c_str(), "COM%d %d fn=%d cmd=%15s %15s", &f.Port, &k, &f.FrameNumber,
                      command, state) == 5 &&
          f.Port == port) {
        f.Command = command;
        f.State = state;
        frames.push_back(f);
      }
    }
    return frames;
  }

  SimProcess Sim;

 private:
  std::vector<std::string> WithFrameLog(std::vector<std::string> args) {
    char tmpl[] = "/tmp/vorlink-frames-XXXXXX";
    close(mkstemp(tmpl));
    LogPath = tmpl;
    args.push_back("--frame-log");
    args.push_back(LogPath);
    return args;
  }
};

}  // namespace simtest
