#include "cli/CliPorts.h"

#include <cstdio>

#include "cli/CliDevice.h"
#include "cli/CliJob.h"
#include "cli/CliOutput.h"
#include "comm/ProgressModel.h"
#include "comm/ProgressText.h"
#include "comm/TaskState.h"
#include "core/Format.h"
#include "platform/Console.h"

namespace {

// Pads to width characters (UTF-8: the Russian task names take two bytes a letter).
std::string PadRight(const std::string& text, size_t width) {
  size_t chars = 0;
  for (unsigned char c : text) chars += (c & 0xC0) != 0x80;
  return chars >= width ? text : text + std::string(width - chars, ' ');
}

// One port's progress as read at each tick; a new step (another task, another state)
// starts a new progress model, so its rate and time left are its own.
class TPortProgress {
 public:
  explicit TPortProgress(TCliPortJob& job) : Job(job) {}

  TProgressSnapshot Read() {
    const std::string task = Job.Task();
    TTaskState* state = Job.State();
    if (!Model || task != Task || state != State) {
      Model = std::make_unique<TProgressModel>(Job.TotalBytes());
      Task = task;
      State = state;
    }
    if (state && state->GetStarted()) Model->Update(*state);
    return Model->Snapshot();
  }

  TCliPortJob& Job;
  std::string Task;
  TTaskState* State = nullptr;
  std::unique_ptr<TProgressModel> Model;
  int LastPercent = -1;
  std::string LastText;
};

class TPortsView {
 public:
  explicit TPortsView(const std::vector<std::unique_ptr<TCliPortJob>>& jobs) : Tty(platform::StdoutIsAnsiTerminal() && !CliJson()) {
    for (const auto& job : jobs) Ports.emplace_back(*job);
    // Lines longer than the terminal are cut, not wrapped: the redraw counts one row a port.
    if (Tty) std::printf("\033[?7l");
  }

  void Show() {
    if (CliJson()) {
      for (TPortProgress& port : Ports) Event(port);
      return;
    }
    if (Tty) {
      if (Drawn) std::printf("\033[%zuA", Ports.size());
      for (TPortProgress& port : Ports) DrawLine(port);
      Drawn = true;
    } else {
      for (TPortProgress& port : Ports) PrintLine(port);
    }
    std::fflush(stdout);
  }

  void End() {
    if (Tty) std::printf("\033[?7h");
    std::fflush(stdout);
  }

 private:
  void DrawLine(TPortProgress& port) {
    const TProgressSnapshot progress = port.Read();
    constexpr int kBarWidth = 20;
    const int filled = progress.Percent * kBarWidth / 100;
    std::string line = Format("COM%-3d ", port.Job.Port) + PadRight(port.Job.Task(), 18) + " [" +
                       std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(kBarWidth - filled), '-') +
                       Format("] %3d%%", progress.Percent);
    const std::string rate = FormatRateAndTimeLeft(progress);
    if (!rate.empty()) line += "  " + rate;
    line += "  " + OneLine(port.Job.Message());
    std::printf("\r\033[K%s\n", line.c_str());
  }

  // A line whenever the port's task, percent or message changes; the message alone while
  // the port's step has no progress (waiting for the terminal's menu).
  void PrintLine(TPortProgress& port) {
    const std::string message = OneLine(port.Job.Message());
    const std::string text = port.Job.Task() + "  " + message;
    if (!port.Job.State()) {
      if (text == port.LastText || message.empty()) return;
      port.LastText = text;
      port.LastPercent = -1;
      CliMessage(message, port.Job.Port);
      return;
    }
    const TProgressSnapshot progress = port.Read();
    if (progress.Percent == port.LastPercent && text == port.LastText) return;
    port.LastPercent = progress.Percent;
    port.LastText = text;
    std::printf("COM%d: %s\n", port.Job.Port, FormatProgressLine(progress, message).c_str());
  }

  // An event whenever the port's counters or message change; a message event while the
  // port's step has no progress.
  void Event(TPortProgress& port) {
    if (!port.Job.State()) return PrintLine(port);
    const TProgressSnapshot progress = port.Read();
    const std::string message = OneLine(port.Job.Message());
    const std::string key = Format("%d/%d/%d/%d ", progress.Blocks, progress.TotalBlocks, progress.Errors,
                                   progress.Finished ? 1 : 0) + message;
    if (key == port.LastText) return;
    port.LastText = key;
    CliProgressEvent(progress, message, port.Job.Port);
  }

  bool Tty;
  bool Drawn = false;
  std::vector<TPortProgress> Ports;
};

}  // namespace

int RunCliPortJobs(const std::vector<std::unique_ptr<TCliPortJob>>& jobs) {
  TCliStopSignals signals;
  TPortsView view(jobs);
  WaitForCliJob(
      [&] {
        bool ended = true;
        for (const auto& job : jobs) {
          if (!job->Ended()) job->Step();
          ended = ended && job->Ended();
        }
        return ended;
      },
      [&] { view.Show(); },
      [&] {
        for (const auto& job : jobs)
          if (!job->Ended()) job->Stop();
      },
      200);
  view.Show();
  view.End();

  for (const auto& job : jobs) {
    if (job->Succeeded()) continue;
    const std::string advice = job->Advice();
    if (!advice.empty()) CliMessage(advice, job->Port);
  }
  std::vector<TCliPortResult> results;
  for (const auto& job : jobs) results.push_back({job->Port, job->Succeeded(), job->Message(), job->Files()});
  return CliFinishPorts(results);
}
