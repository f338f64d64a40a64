#include "support/SimProcess.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

pid_t Spawn(const std::vector<std::string>& args, int& readFd, bool mergeStderr) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  if (mergeStderr) posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  std::vector<char*> argv;
  std::string path = SimProcess::Path();
  argv.push_back(path.data());
  std::vector<std::string> copy = args;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    throw std::runtime_error("cannot start " + path + ": " + std::strerror(rc));
  }
  readFd = fds[0];
  return pid;
}

int WaitExit(pid_t pid, int timeoutMs) {
  auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  for (;;) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0) return -1;
    if (Clock::now() >= end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    usleep(5000);
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

std::string SimProcess::Path() {
  const char* env = std::getenv("VORLINK_SIM");
  if (env && *env) return env;
  return VORLINK_SIM_PATH;
}

int SimProcess::RunToExit(const std::vector<std::string>& args, std::string* output, int timeoutMs) {
  int fd = -1;
  pid_t child = Spawn(args, fd, true);
  std::string text;
  auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
    if (left <= 0 || poll(&p, 1, left) <= 0) break;
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  if (output) *output = text;
  return WaitExit(child, 1000);
}

int SimProcess::MakeImages(const std::string& folder, std::string* output, int model,
                           const std::vector<std::string>& extra) {
  std::vector<std::string> args{"make-images", "--model", std::to_string(model), "--folder", folder};
  args.insert(args.end(), extra.begin(), extra.end());
  return RunToExit(args, output);
}

SimProcess::SimProcess(std::vector<std::string> args, int readyTimeoutMs) {
  char pattern[] = "/tmp/vorlink-sim-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
  comDir = pattern;
  args.insert(args.begin(), {"--com-dir", comDir});
  try {
    pid = Spawn(args, outFd, false);
  } catch (...) {
    RemoveFolder();
    throw;
  }
  reader = std::thread([this] { ReadOutput(); });
  std::string ready;
  if (!WaitForLine("READY", readyTimeoutMs, &ready)) {
    std::string said;
    for (const std::string& l : Lines()) said += l + "\n";
    int status = Stop(2000);
    RemoveFolder();
    throw std::runtime_error("vorlink-sim did not get ready (exit " + std::to_string(status) + "); stdout:\n" + said);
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
  if (pid > 0) kill(pid, sig);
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
    while ((nl = partial.find('\n')) != std::string::npos) {
      lines.push_back(partial.substr(0, nl));
      partial.erase(0, nl + 1);
    }
    changed.notify_all();
  }
  std::lock_guard<std::mutex> guard(lock);
  if (!partial.empty()) lines.push_back(partial);
  eof = true;
  changed.notify_all();
}

bool SimProcess::WaitForLine(const std::string& prefix, int timeoutMs, std::string* line) {
  std::unique_lock<std::mutex> guard(lock);
  // Looks at the lines after the previous match; takes the first that starts with prefix.
  auto found = [&] {
    for (size_t i = cursor; i < lines.size(); ++i) {
      if (lines[i].compare(0, prefix.size(), prefix) == 0) {
        cursor = i + 1;
        if (line) *line = lines[i];
        return true;
      }
    }
    return false;
  };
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

int SimProcess::Stop(int timeoutMs) {
  if (pid <= 0) return -1;
  kill(pid, SIGTERM);
  int status = WaitExit(pid, timeoutMs);
  pid = -1;
  if (reader.joinable()) reader.join();
  if (outFd >= 0) close(outFd);
  outFd = -1;
  return status;
}

void SimProcess::RemoveFolder() {
  if (comDir.empty()) return;
  if (DIR* d = opendir(comDir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") unlink((comDir + "/" + name).c_str());
    }
    closedir(d);
  }
  rmdir(comDir.c_str());
  comDir.clear();
}
