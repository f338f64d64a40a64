#pragma once
// vorlink-sim for the driver tests: the simulator with a frame log, its COM folder exported
// as VORLINK_COM_DIR, and the frames it received on one port.

#include <cstdlib>
#include <string>
#include <vector>

#include "support/FrameLog.h"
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
  testsupport::TFrameLog Log;  // before Sim: the simulator's arguments name it

 public:
  explicit TSim(std::vector<std::string> args) : Sim(Log.Args(std::move(args))) { Sim.ExportComDir(); }
  ~TSim() { unsetenv("VORLINK_COM_DIR"); }

  // Every frame the port received, those without a command (cmd=--) too.
  std::vector<TLoggedFrame> Frames(int port) const {
    std::vector<TLoggedFrame> frames;
    for (const testsupport::TFrameLogLine& l : Log.Lines(port))
      frames.push_back({l.Port, l.FrameNumber, l.Command, l.State});
    return frames;
  }

  SimProcess Sim;
};

}  // namespace simtest
