/*
 * Forks a child that runs the program with its output sent to two files, then gathers exit code,
 * duration and text into one result. Both public runners share one routine and differ only in
 * whether the home folder is made read-only. The parent calls the callback, waits for the child,
 * restores the folder's mode and only then reads the files.
 */
#include "support/CliRun.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>

#include "support/ReadAll.h"

namespace clirun {

namespace {

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void ExecCli(const std::string& cli, const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>(cli.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(cli.c_str(), argv.data());
  // _exit skips the exit handlers and stdio buffers copied from the parent, which exit would run
  // and flush a second time.
  _exit(127);
}

namespace {

// As root, mount propagation is made private before the bind, so the read-only view stays in the
// child's namespace.
TCliRun Run(const std::string& cli, const std::string& home, const std::vector<std::string>& args,
            const std::function<void(int pid)>& during, bool readOnlyHome) {
  const std::string out = home + "/.out", err = home + "/.err";
  const bool root = geteuid() == 0;
  struct stat st {};
  stat(home.c_str(), &st);
  if (readOnlyHome && !root) chmod(home.c_str(), st.st_mode & ~0222);
  const int64_t start = NowMs();
  pid_t pid = fork();
  if (pid == 0) {
    setenv("VORLINK_HOME", home.c_str(), 1);
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(o, 1);
    dup2(e, 2);
    // The output files are open already: the read-only binding does not reach them.
    if (readOnlyHome && root &&
        (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
         mount(home.c_str(), home.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
         mount(nullptr, home.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0))
      _exit(126);
    ExecCli(cli, args);
  }
  // The child is not reaped before waitpid, so its pid stays valid for signals even if it has
  // already ended.
  if (during) during(pid);
  int status = 0;
  waitpid(pid, &status, 0);
  if (readOnlyHome && !root) chmod(home.c_str(), st.st_mode);
  TCliRun run;
  run.Ms = NowMs() - start;
  run.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.Out = testfile::ReadAll(out);
  run.Err = testfile::ReadAll(err);
  std::istringstream lines(run.Out);
  // "a\nb\n" gives two lines, not three; empty output leaves LastLine empty.
  for (std::string line; std::getline(lines, line);) run.Lines.push_back(line);
  if (!run.Lines.empty()) run.LastLine = run.Lines.back();
  return run;
}

}  // namespace

TCliRun RunCli(const std::string& cli, const std::string& home, const std::vector<std::string>& args,
               const std::function<void(int pid)>& during) {
  return Run(cli, home, args, during, false);
}

TCliRun RunCliReadOnlyHome(const std::string& cli, const std::string& home, const std::vector<std::string>& args,
                           const std::function<void(int pid)>& during) {
  return Run(cli, home, args, during, true);
}

}  // namespace clirun
