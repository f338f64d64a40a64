#pragma once
// vorlink-sim's frame log in a temporary file, removed with the object: one line per frame
// a port received, "COM<n> <k> fn=<number> cmd=<hex or --> <state> <frame hex>", and one per
// menu selection an EBoot console took, "COM<n> menu <key>".

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace testsupport {

struct TFrameLogLine {
  int Port = 0;
  int FrameNumber = -1;
  std::string Command;  // as logged: hex, or "--" for a frame without a command
  std::string State;
  std::string Frame;  // the frame's bytes in hex
};

class TFrameLog {
 public:
  TFrameLog() {
    char tmpl[] = "/tmp/vorlink-frames-XXXXXX";
    close(mkstemp(tmpl));
    Path = tmpl;
  }
  ~TFrameLog() { unlink(Path.c_str()); }
  TFrameLog(const TFrameLog&) = delete;
  TFrameLog& operator=(const TFrameLog&) = delete;

  // The simulator's arguments with --frame-log naming this file.
  std::vector<std::string> Args(std::vector<std::string> args) const {
    args.push_back("--frame-log");
    args.push_back(Path);
    return args;
  }

  // The port's lines so far.
  std::vector<TFrameLogLine> Lines(int port) const {
    std::vector<TFrameLogLine> lines;
    std::ifstream in(Path);
    for (std::string line; std::getline(in, line);) {
      TFrameLogLine l;
      char command[16] = {0}, state[16] = {0};
      int k = 0, used = 0;
      if (std::sscanf(line.c_str(), "COM%d %d fn=%d cmd=%15s %15s %n", &l.Port, &k, &l.FrameNumber, command, state,
                      &used) < 5 ||
          l.Port != port)
        continue;
      l.Command = command;
      l.State = state;
      l.Frame = line.substr(static_cast<size_t>(used));
      lines.push_back(l);
    }
    return lines;
  }

  // The menu selections the console on the port took so far, in order ("0317W...").
  std::string MenuKeys(int port) const {
    std::string keys;
    std::ifstream in(Path);
    for (std::string line; std::getline(in, line);) {
      int p = 0;
      char key = 0;
      if (std::sscanf(line.c_str(), "COM%d menu %c", &p, &key) == 2 && p == port) keys += key;
    }
    return keys;
  }

 private:
  std::string Path;
};

}  // namespace testsupport
