// vorlink-cli journal: the runs recorded in vorlink-journal.csv (the wizard's and the
// command line's), oldest first, as lines for people or JSON Lines.
#include <cstdio>

#include "cli/CliCommand.h"
#include "cli/CliCommon.h"
#include "cli/CliOutput.h"
#include "comm/ProgressText.h"
#include "core/Format.h"
#include "core/Json.h"
#include "core/ProgramPaths.h"
#include "core/RunJournal.h"
#include "platform/Platform.h"

namespace {

// Failure leaves the switch instead of returning, so the last line also covers a value outside the
// enumeration, and the function returns a text on every path.
const char* ResultText(TRunResult result) {
  switch (result) {
    case TRunResult::Success: return "успешно";
    case TRunResult::Stopped: return "остановлено";
    case TRunResult::Failure: break;
  }
  return "ошибка";
}

void PrintRecord(const TRunRecord& r) {
  std::string line = r.Time + "  " + r.Task;
  // Model, port and speed are printed only when above 0, so a line for people simply leaves out
  // what the record lacks. The JSON form keeps such keys and writes null.
  if (r.Model > 0) line += Format("  модель %d", r.Model);
  if (r.Port > 0) line += Format("  COM%d", r.Port);
  if (r.Speed > 0) line += Format("  %d", r.Speed);
  if (!r.Serial.empty()) line += "  серийный номер " + r.Serial;
  if (!r.MAC.empty()) line += "  MAC " + r.MAC;
  if (!r.Address.empty()) line += "  " + r.Address;
  line += std::string("  ") + ResultText(r.Result) + "  " + FormatElapsed(r.DurationMs) + "  " + r.Message;
  std::printf("%s\n", line.c_str());
  for (const TRunFile& file : r.Files) {
    std::string text = "    " + file.Path;
    // 0 counts as a real size and is printed; only a negative value leaves the size out.
    if (file.Bytes >= 0) text += ", " + FormatByteCount(file.Bytes);
    if (file.Verified) text += ", проверено";
    if (!file.Sha256.empty()) text += ", sha256 " + file.Sha256;
    std::printf("%s\n", text.c_str());
  }
}

void PrintRecordJson(const TRunRecord& r) {
  TJsonObject object;
  object.AddString("event", "record").AddString("time", r.Time).AddString("task", r.Task);
  // Keeps the key in the object whatever the value is, so a reader of the JSON finds the same
  // fields in each record: a port of 11 gives 11, a port of 0 gives null.
  auto optional = [&object](const char* key, int64_t value) {
    if (value > 0)
      object.AddInt(key, value);
    else
      object.AddNull(key);
  };
  optional("model", r.Model);
  optional("port", r.Port);
  optional("speed", r.Speed);
  // The text fields go in even when empty, unlike the three numbers above. The duration is cast to
  // double before the division, so 1500 ms becomes 1.5 seconds and not 1.
  object.AddString("serial", r.Serial)
      .AddString("mac", r.MAC)
      .AddString("address", r.Address)
      .AddBool("success", r.Success())
      .AddString("result", RunResultName(r.Result))
      .AddString("message", r.Message)
      .AddNumber("seconds", static_cast<double>(r.DurationMs) / 1000)
      .AddString("version", r.Version)
      .AddRaw("files", RunFilesJson(r.Files));
  // One object and one line break per record, which is what makes the output JSON Lines.
  std::printf("%s\n", object.Text().c_str());
}

int RunJournal(const std::vector<std::string>& argv) {
  TCliArgs args(argv);
  TCliCommonOptions common = TakeCommonOptions(args);
  TakeJsonFlag(args);
  std::string since, task;
  // The form is checked here because the filter below compares plain text: a date written another
  // way would not fail there, it would pick the wrong runs.
  if (args.TakeOption("--since", since) && !IsJournalTime(since, false))
    throw ECliUsage(Format("--since: '%s' is no date (YYYY-MM-DD or YYYY-MM-DD HH:MM[:SS])", since.c_str()));
  // Presence is kept apart from the value, so an empty --task is refused as an unknown task and
  // not taken as no filter.
  const bool hasTask = args.TakeOption("--task", task);
  // A misspelt task would list nothing, as if no such run had been made.
  if (hasTask && task != "bootloader" && task != "power" && task != "wince" && task != "wince-format")
    throw ECliUsage(Format("--task: '%s' is no task (bootloader, power, wince, wince-format)", task.c_str()));
  args.CheckNoneLeft();

  // Follows the settings file in use: with another one named on the command line, the journal
  // beside that one is listed.
  const std::string file =
      JournalFileBeside(common.SettingsFile.empty() ? GetSettingsFileName() : common.SettingsFile);
  // No file yet: no run has been recorded.
  if (!platform::FileExists(file)) return kExitSuccess;
  for (const TRunRecord& record : ReadRunJournal(file)) {
    // Text order equals time order here, as the fields run from year to second with fixed widths.
    // A bare day is the beginning of that day's times and sorts before them, so the whole day is
    // included; likewise 09:30 lets 09:30:15 through.
    if (!since.empty() && record.Time < since) continue;
    if (hasTask && record.Task != task) continue;
    if (CliJson())
      PrintRecordJson(record);
    else
      PrintRecord(record);
  }
  std::fflush(stdout);
  return kExitSuccess;
}

}  // namespace

// The macro ties the command's name, its summary and its usage text to RunJournal.
VORLINK_CLI_COMMAND(
    "journal", "list the recorded runs (vorlink-journal.csv beside the settings file)",
    std::string("Usage: vorlink-cli journal [--since DATE] [--task T] [--json] [options]\n"
                "\n"
                "Every run of the boot-loader, power-board and Windows CE tasks, from the wizard\n"
                "or the command line, successful, failed or stopped, is one record in\n"
                "vorlink-journal.csv beside the settings file (UTF-8 with a byte-order mark,\n"
                "fields separated by ';', as Excel opens it). This lists them, oldest first: a\n"
                "line per run (time, task, model, port, speed, the terminal's serial number, MAC\n"
                "and address, result, duration, final message) and a line per image file (path,\n"
                "size, verified, SHA-256). With --json one \"record\" object per line.\n"
                "\n"
                "Options:\n"
                "  --since DATE     runs from DATE on (YYYY-MM-DD, or with HH:MM[:SS])\n"
                "  --task T         runs of one task: bootloader, power, wince, wince-format\n") +
        kCliJsonUsage + kCliCommonOptionsUsage,
    RunJournal);
