#pragma once
// vorlink-cli in a process of its own (VORLINK_CLI_PATH), its output read as it comes.

#include <fcntl.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/CliRun.h"

// vorlink-cli in a process of its own, its stdout read line by line.
class TCliProcess {
 public:
  // netns: the name of a network namespace (under /run/netns) to run the program in;
  // terminal: its output goes to a pseudo-terminal, as in a console window (the terminal
  // turns each line feed into CR LF).
  TCliProcess(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& env,
              const std::string& netns = "", bool terminal = false) {
    int out[2] = {-1, -1};
    if (terminal) {
      Pid = forkpty(&out[0], nullptr, nullptr, nullptr);
    } else {
      if (pipe(out) != 0) return;
      Pid = fork();
    }
    if (Pid < 0) return;
    if (Pid == 0) {
      if (!terminal) {
        dup2(out[1], STDOUT_FILENO);
        dup2(out[1], STDERR_FILENO);
        close(out[0]);
      }
      for (auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
      if (!netns.empty()) {
        int ns = open(("/run/netns/" + netns).c_str(), O_RDONLY | O_CLOEXEC);
        if (ns < 0 || setns(ns, CLONE_NEWNET) != 0) _exit(126);
        close(ns);
      }
      clirun::ExecCli(VORLINK_CLI_PATH, args);
    }
    if (!terminal) close(out[1]);
    Out = out[0];
    Reader = std::thread([this] {
      char buf[4096];
      for (ssize_t n; (n = read(Out, buf, sizeof buf)) > 0;) {
        std::lock_guard lock(Lock);
        Text.append(buf, static_cast<size_t>(n));
      }
    });
  }
  ~TCliProcess() {
    if (Pid > 0) {
      kill(Pid, SIGKILL);
      waitpid(Pid, nullptr, 0);
    }
    if (Reader.joinable()) Reader.join();
    close(Out);
  }
  bool WaitFor(const std::string& what, int ms) {
    for (int i = 0; i < ms / 20; ++i) {
      {
        std::lock_guard lock(Lock);
        if (Text.find(what) != std::string::npos) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  void Signal(int sig) { kill(Pid, sig); }
  // Exit code after the end (-1 on time-out).
  int Wait(int ms) {
    for (int i = 0; i < ms / 20; ++i) {
      int status = 0;
      if (waitpid(Pid, &status, WNOHANG) == Pid) {
        Pid = -1;
        Reader.join();
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }
  std::string Output() {
    std::lock_guard lock(Lock);
    return Text;
  }
  std::string LastLine() {
    std::string t = Output();
    while (!t.empty() && t.back() == '\n') t.pop_back();
    return t.substr(t.rfind('\n') + 1);
  }

 private:
  pid_t Pid = -1;
  int Out = -1;
  std::mutex Lock;
  std::string Text;
  std::thread Reader;
};
