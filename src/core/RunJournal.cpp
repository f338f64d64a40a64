/*
 * Records runs, one line each, in a semicolon-separated file and reads such lines back.
 * BeginRunRecord and EndRunRecord bracket a run and fill in its start, duration and result;
 * AppendRunRecord turns the record into text with JournalLine and appends it, while ReadRunJournal
 * gives the lines to ParseJournalLine, whose field order must match JournalLine's. The journal's
 * path and the count of lost records are shared by all threads under one mutex. It is not
 * recursive, so a function holding it must not call another one here that takes it.
 */
#include "core/RunJournal.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "core/Format.h"
#include "core/LogFile.h"
#include "core/ProgramPaths.h"
#include "core/Sha256.h"
#include "core/VersionInfo.h"
#include "platform/Platform.h"

namespace {

const char* const kBom = "\xEF\xBB\xBF";
constexpr size_t kRecordFields = 12;  // then four for each file
constexpr size_t kFileFields = 4;

// The steady clock keeps a change of the system time during a run out of its duration.
int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::mutex& JournalLock() {
  static std::mutex lock;
  return lock;
}
// Returns a reference, so the caller must hold JournalLock for as long as it uses it; the same
// goes for LostRecords.
std::string& JournalFile() {
  static std::string file;
  return file;
}
int& LostRecords() {
  static int count = 0;
  return count;
}

std::string Field(const std::string& text) {
  std::string value;
  // A line break would split the record, since the reader cuts at line feeds even inside quotes;
  // it comes back as a space.
  for (char c : text) value += (c == '\r' || c == '\n') ? ' ' : c;
  if (value.find_first_of(";\"") == std::string::npos && (value.empty() || (value.front() != ' ' && value.back() != ' ')))
    return value;
  // Inner quotes are doubled: a;"b" is written as "a;""b""".
  std::string quoted = "\"";
  for (char c : value) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string Number(int64_t value, bool emptyWhenZero) {
  // A negative value becomes an empty field: ParseNumber takes digits only, so a minus sign would
  // make the whole line unreadable.
  return (value == 0 && emptyWhenZero) || value < 0 ? std::string() : std::to_string(value);
}

std::vector<std::string> SplitFields(const std::string& line, bool& ok) {
  std::vector<std::string> fields;
  std::string field;
  // wasQuoted remembers that this field already had its quotes, so a later quote in it is taken as
  // a plain character.
  bool quoted = false, wasQuoted = false;
  ok = true;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c != '"') {
        field += c;
      } else if (i + 1 < line.size() && line[i + 1] == '"') {
        // A doubled quote inside quotes stands for one; skipping its second half keeps that from
        // closing the field.
        field += '"';
        ++i;
      } else {
        quoted = false;
      }
    } else if (c == '"' && field.empty() && !wasQuoted) {
      quoted = wasQuoted = true;
    } else if (c == ';') {
      fields.push_back(field);
      field.clear();
      wasQuoted = false;
    } else {
      field += c;
    }
  }
  if (quoted) ok = false;  // a quote never closed: the line is torn
  fields.push_back(field);
  return fields;
}

bool ParseNumber(const std::string& text, int64_t& value) {
  if (text.empty()) {
    value = 0;
    return true;
  }
  // Eighteen digits fit int64_t, so stoll cannot overflow and throw; the digit test also refuses
  // signs and spaces.
  if (text.find_first_not_of("0123456789") != std::string::npos || text.size() > 18) return false;
  value = std::stoll(text);
  return true;
}

// The file's last byte; -1 when it is empty or absent.
int LastByte(const std::string& file) {
  std::ifstream in(std::filesystem::u8path(file), std::ios::binary | std::ios::ate);
  // The file was opened at its end, so tellg is the size; the check keeps the seek below from
  // going before the start of an empty file.
  if (!in || in.tellg() <= 0) return -1;
  in.seekg(-1, std::ios::end);
  return in.get();
}

}  // namespace

bool IsJournalTime(const std::string& text, bool wholeOnly) {
  static const char kShape[] = "dddd-dd-dd dd:dd:dd";
  // Ten characters are a date, sixteen a time to the minute. The length is checked first because
  // it also bounds the index into kShape.
  if (text.size() != 19 && (wholeOnly || (text.size() != 10 && text.size() != 16))) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (kShape[i] == 'd' ? (text[i] < '0' || text[i] > '9') : text[i] != kShape[i]) return false;
  // The shape alone would take 2025-13-45 and compare it as a date.
  auto field = [&text](size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); };
  const int month = field(5), day = field(8);
  if (month < 1 || month > 12 || day < 1 || day > 31) return false;
  if (text.size() >= 16 && (field(11) > 23 || field(14) > 59)) return false;
  return text.size() < 19 || field(17) <= 59;
}

const char* RunResultName(TRunResult result) {
  switch (result) {
    case TRunResult::Success: return "success";
    case TRunResult::Stopped: return "stopped";
    case TRunResult::Failure: break;
  }
  return "failure";
}

TRunFile RunFileOf(const std::string& path) {
  TRunFile file;
  file.Name = ExtractFileName(path);
  file.Path = path;
  // The record outlives the folder it was made in: a relative path would name nothing.
  std::error_code error;
  // With an error_code a path that cannot be resolved is reported instead of thrown, and the path
  // then stays as given.
  const std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::u8path(path), error);
  if (!error && !path.empty()) {
    const auto text = absolute.u8string();
    // Copied by iterators, which works both with the std::string that u8string returns in C++17
    // and the std::u8string of C++20.
    file.Path.assign(text.begin(), text.end());
  }
  return file;
}

TRunFile DescribeRunFile(const std::string& path, std::string_view data, bool verified) {
  TRunFile file = RunFileOf(path);
  file.Bytes = static_cast<int64_t>(data.size());
  file.Sha256 = Sha256Hex(data);
  file.Verified = verified;
  return file;
}

TRunFile DescribeRunFile(const std::string& path, bool verified) {
  // A file that cannot be read still gets its name and path; size, hash and the verified flag keep
  // their defaults.
  try {
    return DescribeRunFile(path, platform::ReadWholeFile(path), verified);
  } catch (const std::exception&) {
    return RunFileOf(path);
  }
}

TRunRecord BeginRunRecord(const char* task, int32_t model, int32_t port, int32_t speed) {
  TRunRecord record;
  const platform::LocalDateTime now = platform::Now();
  record.Time = Format("%04d-%02d-%02d %02d:%02d:%02d", now.Year, now.Month, now.Day, now.Hour, now.Minute, now.Second);
  record.Task = task;
  record.Model = model;
  record.Port = port;
  record.Speed = speed;
  record.Version = GetFileVersionText();
  record.StartMs = SteadyMs();
  return record;
}

void EndRunRecord(TRunRecord& record, bool success, bool stopped, const std::string& message) {
  // success wins when both flags are set.
  record.Result = success ? TRunResult::Success : stopped ? TRunResult::Stopped : TRunResult::Failure;
  record.Message = message;
  record.DurationMs = SteadyMs() - record.StartMs;
  // After a run that did not succeed no file counts as verified, whatever was set while it ran.
  if (!success)
    for (TRunFile& file : record.Files) file.Verified = false;
}

const char* const kJournalFileName = "vorlink-journal.csv";

std::string JournalFileBeside(const std::string& settingsFile) {
  return JoinPath(ExtractFileDir(settingsFile), kJournalFileName);
}

void SetRunJournalFile(const std::string& path) {
  std::lock_guard<std::mutex> guard(JournalLock());
  JournalFile() = path;
  // The count belongs to one journal, so naming a file starts it from zero.
  LostRecords() = 0;
}

std::string RunJournalLoss() {
  std::lock_guard<std::mutex> guard(JournalLock());
  if (LostRecords() == 0) return "";
  return Format("В журнал %s не внесено записей о запусках: %d (файл открыт в другой программе или недоступен для записи)",
                JournalFile().c_str(), LostRecords());
}

std::string GetRunJournalFile() {
  std::lock_guard<std::mutex> guard(JournalLock());
  return JournalFile();
}

std::string JournalHeader() {
  return "time;task;model;port;speed;serial;mac;address;result;message;duration_ms;version;file;bytes;sha256;verified";
}

std::string JournalLine(const TRunRecord& r) {
  std::string line = Field(r.Time) + ";" + Field(r.Task) + ";" + Number(r.Model, true) + ";" + Number(r.Port, true) +
                     ";" + Number(r.Speed, true) + ";" + Field(r.Serial) + ";" + Field(r.MAC) + ";" +
                     Field(r.Address) + ";" + RunResultName(r.Result) + ";" + Field(r.Message) + ";" +
                     Number(r.DurationMs, false) + ";" + Field(r.Version);
  // Each file adds four fields, so a record with two files has 12 + 8 = 20, more than the 16
  // columns the header names.
  for (const TRunFile& file : r.Files)
    line += ";" + Field(file.Path) + ";" + Number(file.Bytes, false) + ";" + Field(file.Sha256) + ";" +
            (file.Verified ? "yes" : "no");
  return line;
}

bool ParseJournalLine(const std::string& line, TRunRecord& record) {
  bool ok = false;
  std::vector<std::string> f = SplitFields(line, ok);
  // 12, 16 or 20 fields pass, 14 do not. The time check also drops the header line, whose first
  // field is the word time.
  if (!ok || f.size() < kRecordFields || (f.size() - kRecordFields) % kFileFields != 0 || !IsJournalTime(f[0], true)) return false;
  // Filled apart and moved out at the end, so the caller's record is untouched when the line is
  // refused.
  TRunRecord r;
  int64_t model = 0, port = 0, speed = 0;
  if (!ParseNumber(f[2], model) || !ParseNumber(f[3], port) || !ParseNumber(f[4], speed) ||
      !ParseNumber(f[10], r.DurationMs))
    return false;
  if (f[8] == "success")
    r.Result = TRunResult::Success;
  else if (f[8] == "stopped")
    r.Result = TRunResult::Stopped;
  else if (f[8] == "failure")
    r.Result = TRunResult::Failure;
  else
    return false;
  r.Time = f[0];
  r.Task = f[1];
  r.Model = static_cast<int32_t>(model);
  r.Port = static_cast<int32_t>(port);
  r.Speed = static_cast<int32_t>(speed);
  r.Serial = f[5];
  r.MAC = f[6];
  r.Address = f[7];
  r.Message = f[9];
  r.Version = f[11];
  for (size_t i = kRecordFields; i < f.size(); i += kFileFields) {
    TRunFile file = RunFileOf(f[i]);
    // An empty size keeps the field's default; ParseNumber would turn it into 0.
    if (!f[i + 1].empty() && !ParseNumber(f[i + 1], file.Bytes)) return false;
    file.Sha256 = f[i + 2];
    file.Verified = f[i + 3] == "yes";
    r.Files.push_back(file);
  }
  record = std::move(r);
  return true;
}

bool AppendRunRecord(const TRunRecord& record) {
  const std::string file = GetRunJournalFile();
  // Without a path there is no journal to write to, and the record is not counted as lost.
  if (file.empty()) return false;
  if (AppendRunRecord(file, record)) return true;
  {
    std::lock_guard<std::mutex> guard(JournalLock());
    ++LostRecords();
  }
  GetLogFile().Error("Запись о запуске не внесена в журнал " + file + ": " + JournalLine(record));
  return false;
}

bool AppendRunRecord(const std::string& file, const TRunRecord& record) {
  // One thread at a time within the process; on Windows the file is opened without write
  // sharing, so another process that holds it is waited for.
  std::lock_guard<std::mutex> guard(JournalLock());
  // The user's settings folder is made by the first save, and a first run's record comes
  // before it. Should that fail, the record is lost as in any folder that cannot be written.
  if (ExtractFileDir(file) == GetSettingsFolder()) {
    try {
      PrepareSettingsFolder();
    } catch (const std::exception&) {
    }
  }
  std::string text;
  switch (LastByte(file)) {
    case -1: text = std::string(kBom) + JournalHeader() + "\r\n"; break;
    case '\n': break;
    // A write cut short (a full disk) left a torn line: the record starts a line of its own.
    default: text = "\r\n";
  }
  text += JournalLine(record) + "\r\n";
  platform::FileHandle handle = platform::kInvalidFile;
  // Only a file that is there can be held by another process.
  for (int attempt = 0; handle == platform::kInvalidFile && (attempt == 0 || (attempt < 40 && platform::FileExists(file)));
       ++attempt) {
    // At most 39 waits of 25 ms, just under a second. The lock is held meanwhile, so appends from
    // other threads wait too.
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    handle = platform::OpenForAppend(file);
  }
  if (handle == platform::kInvalidFile) return false;
  const bool written = platform::WriteFile(handle, text);
  platform::CloseFile(handle);
  return written;
}

std::vector<TRunRecord> ReadRunJournal(const std::string& file) {
  const std::string data = platform::ReadWholeFile(file);
  std::vector<TRunRecord> records;
  size_t start = data.compare(0, 3, kBom) == 0 ? 3 : 0;
  while (start < data.size()) {
    size_t end = data.find('\n', start);
    // A last line without its line end was cut short: not a whole record.
    if (end == std::string::npos) break;
    std::string line = data.substr(start, end - start);
    // JournalLine's records end in CR LF, but a line with a bare LF is read as well.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    TRunRecord record;
    // A line that does not parse is skipped without a report, so there can be fewer records than
    // lines.
    if (ParseJournalLine(line, record)) records.push_back(std::move(record));
    start = end + 1;
  }
  return records;
}
