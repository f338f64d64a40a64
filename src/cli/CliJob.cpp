/*
 * Waits on the main thread for a started job, draining the main-thread queue while it shows
 * progress and passes on a stop request. RunCliLoader strings the steps together: start, wait, a
 * last progress reading, advice, final message. Ctrl-C does not leave the wait; it calls stop()
 * once, and the loop goes on until the job itself reports its end. The first functions settle
 * which model and which folder the image files come from.
 */
#include "cli/CliJob.h"

#include <chrono>
#include <cstdio>

#include "cli/CliOutput.h"
#include "comm/MainThreadQueue.h"
#include "comm/ProgressText.h"
#include "comm/TaskState.h"
#include "manager/AppManager.h"
#include "core/Format.h"
#include "core/PosDevice.h"
#include "core/ProgramPaths.h"
#include "platform/Console.h"

TCliModelFolder TakeModelFolder(TCliArgs& args) {
  TCliModelFolder model;
  std::string text;
  model.HasModel = args.TakeOption("--model", text);
  // A number outside 1 to 10 is refused here, before FindModel looks for it.
  if (model.HasModel) model.Model = ParseCliInteger(text, "--model", 1, 10);
  model.HasFolder = args.TakeOption("--folder", model.Folder);
  return model;
}

const TPosDevice& FindModel(TAppManager& manager, const TCliModelFolder& model, int32_t task,
                            const char* taskName) {
  const int32_t id = model.HasModel ? model.Model : manager.Params.AppParams.DeviceID;
  const TPosDevice* device = manager.Devices.FindByID(id);
  if (!device) throw ECliUsage(Format("no model %d (see vorlink-cli models)", id));
  // The task set is a bit mask, so a task value with several bits would pass when one of them
  // matches.
  if (!(device->GetTasks() & task)) throw ECliUsage(Format("model %d has no %s task", id, taskName));
  return *device;
}

std::string ModelFile(const TPosDevice& device, const TCliModelFolder& model, const char* fileName) {
  return model.HasFolder ? JoinPath(model.Folder, fileName) : device.GetImageFileName(fileName);
}

TCliStopSignals::TCliStopSignals() = default;
TCliStopSignals::~TCliStopSignals() = default;

void WaitForCliJob(const std::function<bool()>& done, const std::function<void()>& tick,
                   const std::function<void()>& stop, int intervalMs) {
  auto& queue = GetMainThreadQueue();
  bool stopped = false;
  auto last = std::chrono::steady_clock::now();
  // A job that is already done skips the loop without a tick, so the caller shows the final state
  // itself.
  while (!done()) {
    // Short waits, so that Ctrl-C is taken at once even when nothing is posted.
    queue.WaitAndDrain(std::chrono::milliseconds(20));
    // Stopped stays true once set; the local flag keeps stop() from running on each later pass.
    if (!stopped && TCliStopSignals::Stopped()) {
      stopped = true;
      stop();
    }
    auto now = std::chrono::steady_clock::now();
    // With an interval of 200, the tick comes on the first pass at least 200 ms after the last
    // one. Counting from now means a long pause is followed by one tick, not by a burst.
    if (now - last >= std::chrono::milliseconds(intervalMs)) {
      last = now;
      tick();
    }
  }
  // Runs what was posted since the last wait, while the objects of the caller are still alive.
  queue.Drain();
}

TCliProgressView::TCliProgressView(TTaskState& state, int64_t totalBytes)
    : State(state), Model(totalBytes), Tty(platform::StdoutIsAnsiTerminal()) {}

void TCliProgressView::Show() {
  if (!State.GetStarted()) return;
  Model.Update(State);
  const TProgressSnapshot progress = Model.Snapshot();
  const std::string message = State.GetMessage();
  if (CliJson()) {
    // The rate changes with every reading; an event is worth a line when the run has moved.
    const std::string key = Format("%d/%d/%d/%d", progress.Blocks, progress.TotalBlocks, progress.Errors,
                                   progress.Finished ? 1 : 0) + message;
    if (key == LastEvent) return;
    LastEvent = key;
    CliProgressEvent(progress, message);
    return;
  }
  const std::string line = FormatProgressLine(progress, message);
  if (Tty) {
    constexpr int kWidth = 30;
    // Rounds down: 50 percent fills 15 of 30 places, 99 fills 29, and only 100 fills the bar.
    // Percent must stay within 0 to 100, or one of the two lengths turns negative and becomes a
    // huge size_t.
    const int filled = progress.Percent * kWidth / 100;
    // Returns to the line start and erases it, so a shorter text leaves nothing of the longer one
    // before it.
    std::printf("\r\033[K[%s%s] %s", std::string(static_cast<size_t>(filled), '#').c_str(),
                std::string(static_cast<size_t>(kWidth - filled), '-').c_str(), line.c_str());
    Drawn = true;
  } else {
    // LastPercent starts at -1, so the first reading is printed even at 0 percent.
    if (progress.Percent == LastPercent && message == LastMessage) return;
    std::printf("%s\n", line.c_str());
  }
  LastPercent = progress.Percent;
  LastMessage = message;
  std::fflush(stdout);
}

void TCliProgressView::End() {
  // The bar is drawn without a line break, so the next text would land on its line. Clearing Drawn
  // makes a second End add nothing.
  if (Tty && Drawn && !CliJson()) std::printf("\n");
  Drawn = false;
  std::fflush(stdout);
}

int64_t RunFileBytes(const std::vector<TRunFile>& files) {
  int64_t bytes = 0;
  for (const TRunFile& file : files)
    if (file.Bytes > 0) bytes += file.Bytes;
  return bytes;
}

int RunCliLoader(TTaskState& state, const std::function<void()>& start, const std::function<bool()>& completed,
                 const std::function<void()>& stop, const std::function<const TRunRecord&()>& record,
                 const TCliRunAdvice& advice) {
  // Created before start(), so that a Ctrl-C during the start is remembered and acted on in the
  // wait.
  TCliStopSignals signals;
  try {
    start();
  } catch (const std::exception& e) {
    // Nothing ran, so the duration is given as 0 instead of the time since the process began.
    return CliFinish(e.what(), false, record().Files, 0);
  }
  // Built after start(), because the total comes from the files in the run's record.
  TCliProgressView view(state, RunFileBytes(record().Files));
  WaitForCliJob(completed, [&] { view.Show(); }, stop, 200);
  // The last tick can be almost 200 ms old; this reading shows where the run ended.
  view.Show();
  view.End();
  if (advice && !record().Success()) {
    const std::string text = advice(state);
    if (!text.empty()) CliMessage(text);
  }
  return CliFinishRun(record());
}
