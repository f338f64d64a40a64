#pragma once
// Both ends of a measured pair on CPUs of their own. A wake-up on another, idle CPU costs
// tens of microseconds on these machines and varies from run to run, so an unpinned
// ping-pong is no floor; the benchmarks report their pairs pinned and unpinned side by side.
// The CPUs: VORLINK_BENCH_CPUS="A,B", else the last two this process may run on.

#include <dirent.h>
#include <sched.h>
#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace bench {

inline const cpu_set_t& StartCpus() {
  static cpu_set_t set = [] {
    cpu_set_t s;
    CPU_ZERO(&s);
    sched_getaffinity(0, sizeof s, &s);
    return s;
  }();
  return set;
}

inline std::pair<int, int> PairCpus() {
  if (const char* given = std::getenv("VORLINK_BENCH_CPUS")) {
    int a = -1, b = -1;
    if (std::sscanf(given, "%d,%d", &a, &b) == 2 && a >= 0 && b >= 0) return {a, b};
  }
  std::vector<int> allowed;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &StartCpus())) allowed.push_back(cpu);
  if (allowed.size() < 2) return {allowed.empty() ? 0 : allowed[0], allowed.empty() ? 0 : allowed[0]};
  return {allowed[allowed.size() - 2], allowed.back()};
}

// One thread (0: the calling one) on cpu, or back on every CPU it had at the start (cpu < 0).
// Threads and processes started from it later inherit the setting.
inline bool PinTask(pid_t tid, int cpu) {
  cpu_set_t set;
  if (cpu < 0) {
    set = StartCpus();
  } else {
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
  }
  return sched_setaffinity(tid, sizeof set, &set) == 0;
}

// Every thread of a running process.
inline bool PinProcess(pid_t pid, int cpu) {
  std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* tasks = opendir(dir.c_str());
  if (!tasks) return false;
  bool ok = true;
  while (dirent* e = readdir(tasks))
    if (e->d_name[0] != '.') ok = PinTask(static_cast<pid_t>(std::atoi(e->d_name)), cpu) && ok;
  closedir(tasks);
  return ok;
}

// The two ways each pair is measured, in turn within every repeat.
struct TPinMode {
  const char* Name;
  int A, B;  // the CPUs of the two ends; -1: unpinned
};
inline std::vector<TPinMode> PinModes() {
  auto [a, b] = PairCpus();
  return {{"pinned", a, b}, {"unpinned", -1, -1}};
}

}  // namespace bench
