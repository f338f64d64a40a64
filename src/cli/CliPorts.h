#pragma once
// Several COM ports in one vorlink-cli run (a service bench): each port's work runs at once,
// with loaders of its own (the process-wide ones are the wizard's). On a terminal one live
// line per port (port, task, bar, rate, message), otherwise progress lines prefixed
// "COM<n>: "; at the end one summary row per port and the count of successes. Ctrl-C stops
// every port.
//
// Threads: everything here runs on the main thread, which drains the main-thread queue
// between steps; the ports' own work runs on their loaders' threads.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/CliJob.h"
#include "core/RunJournal.h"

class TTaskState;

// One port's work as the run drives and shows it.
class TCliPortJob {
 public:
  explicit TCliPortJob(int32_t port) : Port(port) {}
  virtual ~TCliPortJob() = default;
  TCliPortJob(const TCliPortJob&) = delete;
  TCliPortJob& operator=(const TCliPortJob&) = delete;

  // Advances the work: starts it, or its next step once the last has ended.
  virtual void Step() = 0;
  // After Ctrl-C, once: stops what runs (waiting for it); the job has ended on return.
  virtual void Stop() = 0;
  virtual bool Ended() = 0;
  virtual bool Succeeded() = 0;
  // What the port does now, for its line ("запись загрузчика", "загрузка").
  virtual std::string Task() = 0;
  // The current step's progress, nullptr while there is none.
  virtual TTaskState* State() = 0;
  // The current step's message; the final one once ended.
  virtual std::string Message() = 0;
  // The bytes the current step moves (the rate is worked out from them), 0 when none.
  virtual int64_t TotalBytes() { return 0; }
  // The image files of the run, for the result (CliFinishPorts).
  virtual std::vector<TRunFile> Files() { return {}; }
  // After a run that did not succeed, what to do next ("" when nothing needs saying).
  virtual std::string Advice() { return ""; }

  const int32_t Port;
};

// Runs every job to its end and ends with CliFinishPorts (with --json: "progress" events
// with the port, then the result); returns the exit code: success when every port
// succeeded, stopped after Ctrl-C, failure otherwise.
int RunCliPortJobs(const std::vector<std::unique_ptr<TCliPortJob>>& jobs);

// A boot-loader or power-board write on one port, with a loader of its own.
template <class TLoader, class TParams>
class TCliLoaderJob : public TCliPortJob {
 public:
  TCliLoaderJob(int32_t port, const TParams& params, std::string task, int64_t totalBytes,
                TCliRunAdvice advice = nullptr)
      : TCliPortJob(port), Params(params), TaskName(std::move(task)), Bytes(totalBytes), AdviceOf(std::move(advice)) {
    Loader.OnCompleted = [this](TLoader*) { Completed = true; };
  }
  void Step() override {
    if (Started) return;
    Started = true;
    try {
      Loader.Start(Params);
    } catch (const std::exception& e) {
      StartError = e.what();
      Completed = true;
    }
  }
  void Stop() override { Loader.Stop(); }
  bool Ended() override { return Completed; }
  bool Succeeded() override { return Completed && StartError.empty() && Loader.TaskState.GetSuccess(); }
  std::string Task() override { return TaskName; }
  TTaskState* State() override { return Started && StartError.empty() ? &Loader.TaskState : nullptr; }
  std::string Message() override { return StartError.empty() ? Loader.TaskState.GetMessage() : StartError; }
  int64_t TotalBytes() override { return Bytes; }
  std::vector<TRunFile> Files() override { return Loader.GetRunRecord().Files; }
  std::string Advice() override { return AdviceOf && State() ? AdviceOf(Loader.TaskState) : ""; }

 private:
  TParams Params;
  std::string TaskName;
  int64_t Bytes;
  TCliRunAdvice AdviceOf;
  bool Started = false;
  bool Completed = false;
  std::string StartError;
  // Last, so it goes first: a run still going at the end raises OnCompleted into the fields.
  TLoader Loader;
};
