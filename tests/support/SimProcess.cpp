/*
 * Starts the simulator as a child process, collects its output and judges how it ended. Two reader
 * threads drain stdout and stderr; stdout lines go into a shared list under a lock, where
 * WaitForLine searches them from a cursor that only moves forward. Finish is the one way down for
 * a started object: it signals, waits, joins the readers, closes the pipes and then words the
 * report. RunToExit is separate and reads a short run's output in the calling thread.
 */
#include "support/SimProcess.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// stdout to readFd; stderr with it when errFd is null, else to errFd.
pid_t Spawn(const std::vector<std::string>& args, int& readFd, int* errFd) {
  int fds[2], errFds[2] = {-1, -1};
  // O_CLOEXEC keeps these pipe ends out of other child processes; a write end inherited there
  // would hold back end-of-file. The dup2 copies at 1 and 2 do not carry the flag.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  if (errFd && pipe2(errFds, O_CLOEXEC) != 0) {
    close(fds[0]);
    close(fds[1]);
    throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errFd ? errFds[1] : fds[1], 2);
  std::vector<char*> argv;
  std::string path = SimProcess::Path();
  argv.push_back(path.data());
  // argv holds pointers into these strings, so the copy has to live until posix_spawn has
  // returned.
  std::vector<std::string> copy = args;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops its write ends, or its own read would never see end-of-file once the child is
  // gone.
  close(fds[1]);
  if (errFd) close(errFds[1]);
  // posix_spawn returns the error number itself, hence rc and not errno in the message.
  if (rc != 0) {
    close(fds[0]);
    if (errFd) close(errFds[0]);
    throw std::runtime_error("cannot start " + path + ": " + std::strerror(rc));
  }
  readFd = fds[0];
  if (errFd) *errFd = errFds[0];
  return pid;
}

// The wait status; SIGKILL once the time is up (hung is then set). -1 when there is no child.
int WaitStatus(pid_t pid, int timeoutMs, bool& hung) {
  auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  hung = false;
  for (;;) {
    // WNOHANG with a 5 ms pause makes a wait with a deadline out of waitpid, which has none.
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    if (r < 0) return -1;
    if (Clock::now() >= end) {
      hung = true;
      kill(pid, SIGKILL);
      // This wait has no limit, but it also collects the killed child so that no zombie stays.
      waitpid(pid, &status, 0);
      return status;
    }
    usleep(5000);
  }
}

// A normal exit with 3 gives 3, death by SIGTERM (15) gives 143, and a status of -1 stays -1.
int ExitCode(int status) {
  if (status != -1 && WIFEXITED(status)) return WEXITSTATUS(status);
  if (status != -1 && WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

int WaitExit(pid_t pid, int timeoutMs) {
  bool hung = false;
  return ExitCode(WaitStatus(pid, timeoutMs, hung));
}

}  // namespace

std::string SimProcess::Path() {
  const char* env = std::getenv("VORLINK_SIM");
  // A variable that is set but empty counts as unset.
  if (env && *env) return env;
  return VORLINK_SIM_PATH;
}

int SimProcess::RunToExit(const std::vector<std::string>& args, std::string* output, int timeoutMs) {
  int fd = -1;
  pid_t child = Spawn(args, fd, nullptr);
  std::string text;
  auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
    // Each poll gets only what is left of the whole time. The test for left <= 0 comes first
    // because poll takes a negative time as "wait for ever".
    if (left <= 0 || poll(&p, 1, left) <= 0) break;
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  if (output) *output = text;
  // After the output ends or the time is up, the child has one more second to exit before it is
  // killed, which gives 137.
  return WaitExit(child, 1000);
}

SimProcess::SimProcess(std::vector<std::string> args, int readyTimeoutMs) {
  char pattern[] = "/tmp/vorlink-sim-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
  comDir = pattern;
  // Built before --com-dir is inserted, so a report shows just the arguments the test gave.
  for (const std::string& a : args) description += " " + a;
  args.insert(args.begin(), {"--com-dir", comDir});
  try {
    pid = Spawn(args, outFd, &errFd);
  } catch (...) {
    // No destructor runs for an object whose constructor throws, so the folder is removed here.
    RemoveFolder();
    throw;
  }
  // Each pipe has its own thread: a full pipe that nobody reads would block the simulator.
  reader = std::thread([this] { ReadOutput(); });
  errReader = std::thread([this] { ReadErrors(); });
  std::string ready;
  // The match moves the cursor past READY, so later waits begin after it. On failure Finish also
  // joins both readers, since destroying a joinable thread would end the test program.
  if (!WaitForLine("READY", readyTimeoutMs, &ready)) {
    std::string said;
    for (const std::string& l : Lines()) said += l + "\n";
    // The exception tells: a caller may expect a start to fail.
    int status = Finish(2000, false);
    RemoveFolder();
    throw std::runtime_error("vorlink-sim did not get ready (exit " + std::to_string(status) + "); stdout:\n" + said +
                             "stderr:\n" + errors);
  }
}

SimProcess::~SimProcess() {
  Stop();
  RemoveFolder();
}

std::string SimProcess::ComPath(int n) const { return comDir + "/COM" + std::to_string(n); }

std::string SimProcess::TempFile(const std::string& name) const { return comDir + "/" + name; }

void SimProcess::ExportComDir() const { setenv("VORLINK_COM_DIR", comDir.c_str(), 1); }

void SimProcess::Signal(int sig) const {
  // Once stopped, pid is -1, and kill(-1, ...) would signal every process the user may reach.
  if (pid <= 0) return;
  {
    std::lock_guard<std::mutex> guard(lock);
    // Finish looks here to tell a death the test caused from a crash.
    sent.push_back(sig);
  }
  kill(pid, sig);
}

void SimProcess::ReadOutput() {
  std::string partial;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(outFd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    partial.append(buffer, static_cast<size_t>(n));
    size_t nl;
    std::lock_guard<std::mutex> guard(lock);
    // A read can end in mid-line: "REA" and then "DY\nCO" give the line "READY" and leave "CO" in
    // partial for the next read.
    while ((nl = partial.find('\n')) != std::string::npos) {
      lines.push_back(partial.substr(0, nl));
      partial.erase(0, nl + 1);
    }
    changed.notify_all();
  }
  std::lock_guard<std::mutex> guard(lock);
  if (!partial.empty()) lines.push_back(partial);
  // Lets a waiting WaitForLine give up at once instead of sitting out its time.
  eof = true;
  changed.notify_all();
}

void SimProcess::ReadErrors() {
  char buffer[4096];
  for (;;) {
    ssize_t n = read(errFd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Passed on as it comes (--verbose diagnostics), and kept for a report.
    [[maybe_unused]] const ssize_t shown = write(STDERR_FILENO, buffer, static_cast<size_t>(n));
    std::lock_guard<std::mutex> guard(lock);
    errors.append(buffer, static_cast<size_t>(n));
  }
}

bool SimProcess::WaitForLine(const std::string& prefix, int timeoutMs, std::string* line) {
  std::unique_lock<std::mutex> guard(lock);
  // Looks at the lines after the previous match; takes the first that starts with prefix.
  auto found = [&] {
    for (size_t i = cursor; i < lines.size(); ++i) {
      if (lines[i].compare(0, prefix.size(), prefix) == 0) {
        // Lines skipped before a match are not looked at again: with A1, B1, A2, waiting for "B"
        // and then "A" gives A2. A search without a match leaves the cursor where it was.
        cursor = i + 1;
        if (line) *line = lines[i];
        return true;
      }
    }
    return false;
  };
  // One fixed end time, so wake-ups for lines that do not match cannot stretch the wait.
  auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (found()) return true;
    if (eof) return false;
    // One last look after the time-out: a line may have come with it.
    if (changed.wait_until(guard, end) == std::cv_status::timeout) return found();
  }
}

std::vector<std::string> SimProcess::Lines() const {
  std::lock_guard<std::mutex> guard(lock);
  return lines;
}

int SimProcess::Stop(int timeoutMs) { return Finish(timeoutMs, true); }

int SimProcess::Finish(int timeoutMs, bool report) {
  if (pid <= 0) return -1;
  kill(pid, SIGTERM);
  bool hung = false;
  const int status = WaitStatus(pid, timeoutMs, hung);
  // Marks the object as stopped; a later Stop or the destructor then returns -1 without signalling
  // a process number that may have been reused.
  pid = -1;
  // The readers are joined before the descriptors are closed, so neither can read from a number
  // already given to another file. After the join, errors is complete and can be read without the
  // lock.
  for (std::thread* t : {&reader, &errReader})
    if (t->joinable()) t->join();
  for (int* fd : {&outFd, &errFd}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  std::string wrong;
  // Tested first, because after a hang the status shows only the SIGKILL sent here.
  if (hung) {
    wrong = "did not end within " + std::to_string(timeoutMs) + " ms of SIGTERM";
  } else if (status != -1 && WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    wrong = "exited with code " + std::to_string(WEXITSTATUS(status));
  } else if (status != -1 && WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    if (sig != SIGTERM && std::find(sent.begin(), sent.end(), sig) == sent.end())
      wrong = "was killed by signal " + std::to_string(sig) + " (" + strsignal(sig) + ")";
  }
  if (!wrong.empty()) {
    problem = "vorlink-sim" + description + " " + wrong + "; its stderr:\n" + errors;
    if (report) Report(problem);
  }
  return ExitCode(status);
}

void SimProcess::RemoveFolder() {
  if (comDir.empty()) return;
  if (DIR* d = opendir(comDir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      // unlink removes a link itself and not what it points to.
      if (name != "." && name != "..") unlink((comDir + "/" + name).c_str());
    }
    closedir(d);
  }
  rmdir(comDir.c_str());
  comDir.clear();
}
