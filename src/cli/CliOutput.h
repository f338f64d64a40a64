#pragma once
// What vorlink-cli writes on stdout, and its exit codes (named here once).
//
// Plain output is for people: the steps' texts, progress lines (a bar on a terminal), the
// closing lines of what was written, and the run's final message as the last line. With
// --json, stdout is JSON Lines for scripts instead: UTF-8, one object per line, each with
// "event": "message" (a step's text), "progress", "row" (a search's port) and, last,
// "result" (success, stopped, message: the plain output's last line, seconds, files).
// The exit code is the same in both modes. docs/vorlink-cli-events.schema.json has the
// events' fields.
//
// Threads: the main thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "comm/ProgressModel.h"
#include "core/RunJournal.h"

class TCliArgs;

enum TCliExitCode : int {
  kExitSuccess = 0,
  kExitFailure = 1,
  kExitUsage = 2,     // a mistake in the command line (message on stderr)
  kExitStopped = 130  // Ctrl-C or SIGTERM stopped the command (128 + SIGINT)
};

// --json, for the commands that run a task; the mode holds for the rest of the process.
void TakeJsonFlag(TCliArgs& args);
bool CliJson();
extern const char* const kCliJsonUsage;

// A step's text: its line, or a "message" event; port >= 0: the port of a run over several
// (its line then starts with "COM<n>: ").
void CliMessage(const std::string& text, int32_t port = -1);
// A "progress" event (JSON only: the plain lines are the progress views', CliJob.h and
// CliPorts.h); port >= 0: the port of a run over several.
void CliProgressEvent(const TProgressSnapshot& progress, const std::string& message, int32_t port = -1);
// A "row" event of the search (JSON only); speed < 0: none yet.
void CliRowEvent(int32_t port, int32_t speed, const std::string& description, bool found);
// The closing lines of the files a run wrote (plain output, after a success only).
void CliClosingLines(const TRunRecord& record);

// The command's end: text (as one line) as the last plain line, or the "result" event with
// the files; seconds < 0: the time since the command began. Returns the exit code:
// success, stopped when Ctrl-C was seen, failure otherwise.
int CliFinish(const std::string& text, bool success, const std::vector<TRunFile>& files = {}, double seconds = -1);
// A run's end from its record (message, result, files, duration).
int CliFinishRun(const TRunRecord& record);

struct TCliPortResult {
  int32_t Port = 0;
  bool Success = false;
  std::string Message;
  std::vector<TRunFile> Files;
};
// The end of a run over several ports: a row per port ("COM<n>", успешно or ошибка, its
// final message) and "Успешно: K из N", or the "result" with every port's files and a
// "ports" list. Success only when every port succeeded.
int CliFinishPorts(const std::vector<TCliPortResult>& ports);

// The files as a JSON array of {name, path, bytes, sha256, verified} (null when unknown).
std::string RunFilesJson(const std::vector<TRunFile>& files);

// The time since the process began, for "seconds".
double CliSeconds();
