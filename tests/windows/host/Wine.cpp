/*
 * Starts Windows programs under wine and maps simulated serial ports into the wine prefix. Callers
 * describe a program, its arguments and extra variables; a forked child execs the wrapper script
 * with its output sent to files in a temporary folder, and the parent polls for its end, then
 * turns the files into a result. The COM link class uses the same path to run reg, so link setup
 * and registry edits both depend on the two environment variables that name the wrapper and the
 * prefix.
 */
#include "Wine.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/ReadAll.h"
#include "support/SimProcess.h"

namespace wine {
namespace {

// Blank lines in the middle are kept, but a final line end adds no empty entry: "a\r\n\r\nb\r\n"
// gives "a", "" and "b".
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::string DosDevice(int port) { return Env("VORLINK_WINEPREFIX") + "/dosdevices/com" + std::to_string(port); }

// reg.exe under wine, for the SERIALCOMM values.
void Reg(const std::vector<std::string>& args) {
  TRun run = Run("reg", args, {}, nullptr, 60000);
  if (run.Code != 0) throw std::runtime_error("reg failed: " + run.Out + run.Err);
}

}  // namespace

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

bool Available() { return !Env("VORLINK_WINE_RUN").empty() && !Env("VORLINK_WINEPREFIX").empty(); }

std::string WindowsPath(const std::string& unixPath) {
  // Normalising is purely textual, so symlinks stay unresolved: "/tmp/x/../a" becomes "Z:\tmp\a".
  std::string path = "Z:" + std::filesystem::absolute(unixPath).lexically_normal().string();
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

TRun Run(const std::string& program, const std::vector<std::string>& args,
         const std::vector<std::pair<std::string, std::string>>& env,
         const std::function<void(int pid)>& during, int timeoutMs) {
  // mkdtemp writes the unique name over the X's, so this has to be a writable array.
  char folder[] = "/tmp/vorlink-wine-run-XXXXXX";
  if (!mkdtemp(folder)) throw std::runtime_error("mkdtemp");
  // Files instead of pipes let the program write any amount while the parent only waits; a full
  // pipe would block it.
  const std::string out = std::string(folder) + "/out", err = std::string(folder) + "/err";
  const std::string wrapper = Env("VORLINK_WINE_RUN"), prefix = Env("VORLINK_WINEPREFIX");
  pid_t pid = fork();
  if (pid == 0) {
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(o, 1);
    dup2(e, 2);
    for (auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    std::vector<std::string> all{wrapper, prefix, program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of all, which must not change from here until execv.
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(wrapper.c_str(), argv.data());
    // Reached only when execv fails. _exit keeps the child from running the test process's exit
    // handlers or flushing its copied buffers.
    _exit(127);
  }
  // The child is not yet reaped, so pid is still valid to signal. The time-out starts counting
  // only after this returns.
  if (during) during(pid);
  int status = 0;
  bool ended = false;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
       std::chrono::steady_clock::now() < until;) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      ended = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  TRun run;
  // A time-out and a death by signal both give -1.
  run.Code = ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.Out = testfile::ReadAll(out);
  run.Err = testfile::ReadAll(err);
  run.Lines = SplitLines(run.Out);
  if (!run.Lines.empty()) run.LastLine = run.Lines.back();
  std::filesystem::remove_all(folder);
  return run;
}

TComLinks::TComLinks(const SimProcess& sim, std::vector<int> ports, bool listed)
    : Ports(std::move(ports)), Listed(listed) {
  // Whatever an earlier test left goes first (a link may lead to a pty that is someone
  // else's terminal by now): only the ports of this test exist.
  for (const auto& entry : std::filesystem::directory_iterator(Env("VORLINK_WINEPREFIX") + "/dosdevices")) {
    const std::string name = entry.path().filename().string();
    // The length check is needed because a bare "com" would pass the digit search; "com10"
    // matches, "com1x" does not.
    if (name.size() > 3 && name.compare(0, 3, "com") == 0 && name.find_first_not_of("0123456789", 3) == std::string::npos)
      std::filesystem::remove(entry.path());
  }
  try {
    Reg({"delete", "HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM", "/va", "/f"});
  } catch (...) {
    // no key, no values
  }
  for (int n : Ports) {
    // The link leads to the pty slave itself, as wine opens what the link names.
    std::filesystem::path slave = std::filesystem::read_symlink(sim.ComPath(n));
    std::filesystem::remove(DosDevice(n));
    std::filesystem::create_symlink(slave, DosDevice(n));
    if (Listed)
      Reg({"add", "HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM", "/v", "\\Device\\VorlinkSim" + std::to_string(n), "/t",
           "REG_SZ", "/d", "COM" + std::to_string(n), "/f"});
  }
}

TComLinks::~TComLinks() {
  for (int n : Ports) {
    std::error_code ignored;
    std::filesystem::remove(DosDevice(n), ignored);
    if (Listed) {
      // An exception leaving a destructor would end the test process; catching it here also lets
      // the remaining ports be cleaned up.
      try {
        Reg({"delete", "HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM", "/v", "\\Device\\VorlinkSim" + std::to_string(n),
             "/f"});
      } catch (...) {
      }
    }
  }
}

}  // namespace wine
