#pragma once
// What the loader commands of vorlink-cli (bootloader, power, wince) and the search share:
// Ctrl-C as the page's Stop, the progress of a run (a bar on a terminal, plain lines
// otherwise, events with --json), and the wait for a job's end on the main thread,
// draining the main-thread queue as the wizard does.

#include <cstdint>
#include <functional>
#include <string>

#include "cli/CliDevice.h"
#include "comm/ProgressModel.h"
#include "core/RunJournal.h"

class TAppManager;
class TPosDevice;
class TTaskState;

// --model ID and --folder DIR: whose image files a loader command writes.
struct TCliModelFolder {
  bool HasModel = false;
  int32_t Model = 0;
  bool HasFolder = false;
  std::string Folder;
  bool Given() const { return HasModel || HasFolder; }
};
TCliModelFolder TakeModelFolder(TCliArgs& args);
// The model (--model, else the settings' DeviceID); raises ECliUsage when there is none or
// its task set lacks task (taskName for the message).
const TPosDevice& FindModel(TAppManager& manager, const TCliModelFolder& model, int32_t task,
                            const char* taskName);
// The image file of that name: in --folder when given, else in the model's folder.
std::string ModelFile(const TPosDevice& device, const TCliModelFolder& model, const char* fileName);

// While it lives, SIGINT and SIGTERM only raise TCliCancelScope::Stopped; the caller's loop
// does what the page's Stop button does.
class TCliStopSignals {
 public:
  TCliStopSignals();
  ~TCliStopSignals();
  TCliStopSignals(const TCliStopSignals&) = delete;
  TCliStopSignals& operator=(const TCliStopSignals&) = delete;
  static bool Stopped() { return TCliCancelScope::Stopped(); }

 private:
  struct TNoDevice : IWorkDevice {
    void Cancel() override {}
  } NoDevice;
  TCliCancelScope Scope{NoDevice};
};

// A run's progress from its task state, through the progress model: a bar redrawn in place
// on a terminal, a line whenever the percent or the message changes otherwise
// (FormatProgressLine), a "progress" event whenever anything changes with --json.
class TCliProgressView {
 public:
  // totalBytes: what the run moves (0: nothing, as a format).
  TCliProgressView(TTaskState& state, int64_t totalBytes);
  // Takes a reading and shows it; nothing before the run has started.
  void Show();
  // Ends the bar's line.
  void End();

 private:
  TTaskState& State;
  TProgressModel Model;
  bool Tty;
  bool Drawn = false;
  int LastPercent = -1;
  std::string LastMessage;
  std::string LastEvent;
};

// The bytes of the files whose size is known.
int64_t RunFileBytes(const std::vector<TRunFile>& files);

// Drains the main-thread queue until done() holds, calling tick() about every intervalMs;
// the first time Ctrl-C is seen, stop() runs (once).
void WaitForCliJob(const std::function<bool()>& done, const std::function<void()>& tick,
                   const std::function<void()>& stop, int intervalMs);

// What to do after a run that did not succeed, from its task state ("" when nothing needs
// saying); shown as a step's text just before the final message.
using TCliRunAdvice = std::function<std::string(TTaskState&)>;

// Runs a loader's write to its end: start() starts it (raises before anything runs when it
// cannot start), completed tells whether its OnCompleted came, stop() is the loader's Stop,
// record() its run's record. Shows the progress of state, then the closing lines, the
// advice after a run that did not succeed, and the run's final message as the last line
// (CliFinishRun); returns the exit code.
int RunCliLoader(TTaskState& state, const std::function<void()>& start, const std::function<bool()>& completed,
                 const std::function<void()>& stop, const std::function<const TRunRecord&()>& record,
                 const TCliRunAdvice& advice = nullptr);

// The same for a loader with TaskState, Start(params), Stop, OnCompleted and GetRunRecord.
template <class TLoader, class TParams>
int RunCliLoader(TLoader& loader, const TParams& params, const TCliRunAdvice& advice = nullptr) {
  bool completed = false;
  loader.OnCompleted = [&](TLoader*) { completed = true; };
  int code = RunCliLoader(
      loader.TaskState, [&] { loader.Start(params); }, [&] { return completed; }, [&] { loader.Stop(); },
      [&]() -> const TRunRecord& { return loader.GetRunRecord(); }, advice);
  loader.OnCompleted = nullptr;
  return code;
}
