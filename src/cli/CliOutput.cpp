/*
 * Writes messages, progress and results as plain lines or as JSON objects, chosen by one
 * process-wide flag. TakeJsonFlag must run before the first output, or lines written earlier come
 * out as plain text. The public functions that end a command all lead to Finish, which writes the
 * last line and picks the exit code, reading the stop state from the cancel scope's flag. Progress
 * and row events are dropped in plain mode, where the views draw their own lines.
 */
#include "cli/CliOutput.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "cli/CliCommon.h"
#include "cli/CliDevice.h"
#include "comm/ProgressText.h"
#include "core/Format.h"
#include "core/Json.h"

namespace {

// Only ever set, never cleared, so a later call without --json does not leave JSON mode.
bool gJson = false;
// Taken at program start from the steady clock, so a change of the system time does not distort
// the seconds.
const auto gStart = std::chrono::steady_clock::now();

void Line(const std::string& text) {
  std::printf("%s\n", text.c_str());
  // Output to a pipe is usually buffered in blocks; without the flush a reader would get the
  // events late.
  std::fflush(stdout);
}

}  // namespace

std::string RunFilesJson(const std::vector<TRunFile>& files) {
  std::vector<std::string> items;
  for (const TRunFile& file : files) {
    TJsonObject item;
    item.AddString("name", file.Name).AddString("path", file.Path);
    // A negative size means unknown and becomes null, while 0 is a known size and stays 0. The key
    // is written either way, so readers can rely on it.
    if (file.Bytes >= 0)
      item.AddInt("bytes", file.Bytes);
    else
      item.AddNull("bytes");
    if (!file.Sha256.empty())
      item.AddString("sha256", file.Sha256);
    else
      item.AddNull("sha256");
    item.AddBool("verified", file.Verified);
    items.push_back(item.Text());
  }
  return JsonArray(items);
}

const char* const kCliJsonUsage =
    "  --json           JSON Lines on stdout instead of text (see the README)\n";

void TakeJsonFlag(TCliArgs& args) {
  if (args.TakeFlag("--json")) gJson = true;
}

bool CliJson() { return gJson; }

double CliSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - gStart).count();
}

void CliMessage(const std::string& text, int32_t port) {
  if (gJson) {
    TJsonObject event;
    event.AddString("event", "message");
    if (port >= 0) event.AddInt("port", port);
    Line(event.AddString("text", text).Text());
  } else {
    // Port 5 with "ready" gives "COM5: ready"; the default of -1 leaves the text bare.
    Line(port >= 0 ? Format("COM%d: %s", port, text.c_str()) : text);
  }
}

void CliProgressEvent(const TProgressSnapshot& p, const std::string& message, int32_t port) {
  if (!gJson) return;
  TJsonObject event;
  event.AddString("event", "progress");
  if (port >= 0) event.AddInt("port", port);
  event
      .AddInt("position", p.Blocks)
      .AddInt("max", p.TotalBlocks)
      .AddInt("percent", p.Percent)
      .AddInt("errors", p.Errors)
      .AddString("message", message)
      .AddInt("bytes", p.Bytes)
      .AddInt("total_bytes", p.TotalBytes);
  // Below zero means there is no rate yet. A rate of 0 is a real reading and is written as a
  // number.
  if (p.BytesPerSecond >= 0)
    event.AddNumber("rate_bps", std::round(p.BytesPerSecond));
  else
    event.AddNull("rate_bps");
  // Milliseconds become seconds with their fraction: 1500 gives 1.5.
  if (p.TimeLeftMs >= 0)
    event.AddNumber("eta_s", static_cast<double>(p.TimeLeftMs) / 1000);
  else
    event.AddNull("eta_s");
  event.AddNumber("elapsed_s", static_cast<double>(p.ElapsedMs) / 1000);
  Line(event.Text());
}

void CliRowEvent(int32_t port, int32_t speed, const std::string& description, bool found) {
  if (!gJson) return;
  TJsonObject event;
  event.AddString("event", "row").AddInt("port", port);
  if (speed >= 0)
    event.AddInt("speed", speed);
  else
    event.AddNull("speed");
  Line(event.AddString("description", description).AddBool("found", found).Text());
}

void CliClosingLines(const TRunRecord& record) {
  // In JSON mode the files are part of the result event, so these lines would only break the
  // format.
  if (gJson || !record.Success()) return;
  for (const std::string& line : FormatClosingLines(record.Files, record.DurationMs)) Line(line);
}

namespace {

int Finish(const std::string& text, bool success, const std::vector<TRunFile>& files, double seconds,
           const std::string& ports) {
  // Success wins: when Ctrl-C came too late to prevent it, the command still exits with 0 and not
  // 130.
  const bool stopped = !success && TCliCancelScope::Stopped();
  // Keeps a message with line breaks on one line, so that the last line of the output is the whole
  // message.
  const std::string message = OneLine(text);
  if (gJson) {
    TJsonObject result;
    result.AddString("event", "result")
        .AddBool("success", success)
        .AddBool("stopped", stopped)
        .AddString("message", message)
        .AddNumber("seconds", seconds >= 0 ? seconds : CliSeconds())
        .AddRaw("files", RunFilesJson(files));
    // Already finished JSON text, added without quoting; the empty string marks a run that was not
    // over several ports.
    if (!ports.empty()) result.AddRaw("ports", ports);
    Line(result.Text());
  } else {
    Line(message);
  }
  if (success) return kExitSuccess;
  return stopped ? kExitStopped : kExitFailure;
}

}  // namespace

int CliFinish(const std::string& text, bool success, const std::vector<TRunFile>& files, double seconds) {
  return Finish(text, success, files, seconds, "");
}

int CliFinishRun(const TRunRecord& record) {
  CliClosingLines(record);
  // The run's own duration, 2500 ms as 2.5, leaves out the time the command spent before and after
  // it.
  return CliFinish(record.Message, record.Success(), record.Files, static_cast<double>(record.DurationMs) / 1000);
}

int CliFinishPorts(const std::vector<TCliPortResult>& ports) {
  int successes = 0;
  std::vector<TRunFile> files;
  std::vector<std::string> items;
  for (const TCliPortResult& port : ports) {
    // The bool adds 1 or 0, so this counts the ports that succeeded.
    successes += port.Success;
    files.insert(files.end(), port.Files.begin(), port.Files.end());
    const std::string message = OneLine(port.Message);
    // The columns are separated by tabs. There is no flush here; the closing line in Finish
    // flushes these rows too.
    if (!gJson) std::printf("COM%d\t%s\t%s\n", port.Port, port.Success ? "успешно" : "ошибка", message.c_str());
    items.push_back(TJsonObject()
                        .AddInt("port", port.Port)
                        .AddBool("success", port.Success)
                        .AddString("message", message)
                        .AddRaw("files", RunFilesJson(port.Files))
                        .Text());
  }
  // With 2 of 3 ports the result is a failure, exit code 1, or 130 after Ctrl-C; an empty list
  // counts as success. The -1 makes Finish use the time since the process began, as the ports have
  // no common duration.
  return Finish(Format("Успешно: %d из %zu", successes, ports.size()), successes == static_cast<int>(ports.size()),
                files, -1, JsonArray(items));
}
