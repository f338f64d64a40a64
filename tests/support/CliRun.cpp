#include "support/CliRun.h"

#include <fcntl.h>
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
  _exit(127);
}

TCliRun RunCli(const std::string& cli, const std::string& home, const std::vector<std::string>& args,
               const std::function<void(int pid)>& during) {
  const std::string out = home + "/.out", err = home + "/.err";
  const int64_t start = NowMs();
  pid_t pid = fork();
  if (pid == 0) {
    setenv("VORLINK_HOME", home.c_str(), 1);
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(o, 1);
    dup2(e, 2);
    ExecCli(cli, args);
  }
  if (during) during(pid);
  int status = 0;
  waitpid(pid, &status, 0);
  TCliRun run;
  run.Ms = NowMs() - start;
  run.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.Out = testfile::ReadAll(out);
  run.Err = testfile::ReadAll(err);
  std::istringstream lines(run.Out);
  for (std::string line; std::getline(lines, line);) run.Lines.push_back(line);
  if (!run.Lines.empty()) run.LastLine = run.Lines.back();
  return run;
}

}  // namespace clirun
