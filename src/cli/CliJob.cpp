#include "cli/CliJob.h"

#include <chrono>
#include <cstdio>

#include "comm/MainThreadQueue.h"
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
  if (model.HasModel) model.Model = ParseCliInteger(text, "--model", 1, 10);
  model.HasFolder = args.TakeOption("--folder", model.Folder);
  return model;
}

const TPosDevice& FindModel(TAppManager& manager, const TCliModelFolder& model, int32_t task,
                            const char* taskName) {
  const int32_t id = model.HasModel ? model.Model : manager.Params.AppParams.DeviceID;
  const TPosDevice* device = manager.Devices.FindByID(id);
  if (!device) throw ECliUsage(Format("no model %d (see vorlink-cli models)", id));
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
  while (!done()) {
    // Short waits, so that Ctrl-C is taken at once even when nothing is posted.
    queue.WaitAndDrain(std::chrono::milliseconds(20));
    if (!stopped && TCliStopSignals::Stopped()) {
      stopped = true;
      stop();
    }
    auto now = std::chrono::steady_clock::now();
    if (now - last >= std::chrono::milliseconds(intervalMs)) {
      last = now;
      tick();
    }
  }
  queue.Drain();
}

int CliPercent(const TTaskState& state) {
  const int percent = state.GetPercent();
  return percent > 100 ? 100 : percent < 0 ? 0 : percent;
}

namespace {

// "блок %d/%d", the percent and the message: a bar redrawn in place on a terminal, else a
// line whenever the percent or the message changes.
class TProgressView {
 public:
  explicit TProgressView(TTaskState& state) : State(state), Tty(platform::StdoutIsAnsiTerminal()) {}

  void Show() {
    if (!State.GetStarted()) return;
    const int percent = CliPercent(State);
    const std::string message = State.GetMessage();
    const std::string blocks = Format("блок %d/%d", State.GetPosition(), State.GetMaximum());
    if (Tty) {
      constexpr int kWidth = 30;
      const int filled = percent * kWidth / 100;
      std::printf("\r\033[K[%s%s] %s %3d%% %s", std::string(static_cast<size_t>(filled), '#').c_str(),
                  std::string(static_cast<size_t>(kWidth - filled), '-').c_str(), blocks.c_str(), percent,
                  message.c_str());
      Drawn = true;
    } else {
      if (percent == LastPercent && message == LastMessage) return;
      std::printf("%s %d%% %s\n", blocks.c_str(), percent, message.c_str());
    }
    LastPercent = percent;
    LastMessage = message;
    std::fflush(stdout);
  }

  void End() {
    if (Tty && Drawn) std::printf("\n");
    std::fflush(stdout);
  }

 private:
  TTaskState& State;
  bool Tty;
  bool Drawn = false;
  int LastPercent = -1;
  std::string LastMessage;
};

}  // namespace

int RunCliLoader(TTaskState& state, const std::function<void()>& start, const std::function<bool()>& completed,
                 const std::function<void()>& stop) {
  TCliStopSignals signals;
  try {
    start();
  } catch (const std::exception& e) {
    return FinishDeviceCommand(e.what(), false);
  }
  TProgressView view(state);
  WaitForCliJob(completed, [&] { view.Show(); }, stop, 200);
  view.Show();
  view.End();
  return FinishDeviceCommand(state.GetMessage(), state.GetSuccess());
}
