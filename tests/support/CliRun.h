#pragma once
// vorlink-cli run as a process by the tests. The executable is the test target's
// VORLINK_CLI_PATH, passed in by the caller (this library is built without it).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace clirun {

// For a forked child: execs cli with args after argv[0]; exit code 127 when that fails.
[[noreturn]] void ExecCli(const std::string& cli, const std::vector<std::string>& args);

struct TCliRun {
  int Code = -1;  // -1 when it did not exit normally
  std::string Out, Err, LastLine;
  std::vector<std::string> Lines;  // of Out
  int64_t Ms = 0;                  // from the start to the end of the process
};

// cli as a process with VORLINK_HOME=home (the COM folder comes from the environment),
// stdout and stderr in home/.out and home/.err. during(pid) runs while it goes (it may
// signal it); the call returns once the process has ended.
TCliRun RunCli(const std::string& cli, const std::string& home, const std::vector<std::string>& args,
               const std::function<void(int pid)>& during = nullptr);

// The same with home read-only for the program, as a write-protected settings folder is:
// root ignores permissions, so as root the program runs in a mount namespace of its own
// with home bound read-only there; otherwise home's write bits are taken away for the run.
TCliRun RunCliReadOnlyHome(const std::string& cli, const std::string& home, const std::vector<std::string>& args,
                           const std::function<void(int pid)>& during = nullptr);

}  // namespace clirun
