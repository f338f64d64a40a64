#pragma once
// A run's record (which terminal, which images, when, with what result) and the journal
// that keeps one line per run: vorlink-journal.csv beside the settings file.
//
// The journal is UTF-8 with a byte-order mark, not CP1251 like the settings: it holds paths
// and device texts that CP1251 cannot always spell (it would turn them into '?' and the
// record would no longer name the file), and Excel opens a UTF-8 file with the mark as
// UTF-8. Fields are separated by ';', the separator Excel expects where the decimal mark is
// a comma, and quoted when they hold one. Each record is one line (line breaks inside a
// field become blanks) written by one call, so a process killed at any moment leaves whole
// lines; the file is only ever appended to.
//
// Threads: a record belongs to one run; AppendRunRecord may be called from any thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class TRunResult { Success, Failure, Stopped };
// "success", "failure", "stopped".
const char* RunResultName(TRunResult result);

struct TRunFile {
  std::string Name;  // the name part of Path
  std::string Path;  // absolute
  int64_t Bytes = -1;  // -1: not read
  std::string Sha256;  // hexadecimal; empty when not read
  bool Verified = false;  // read back from the device and compared
};

// The file named (its path made absolute), not read (yet).
TRunFile RunFileOf(const std::string& path);
// The file with the size and digest of its bytes.
TRunFile DescribeRunFile(const std::string& path, std::string_view data, bool verified);
// The same after reading it; a file that cannot be read stays RunFileOf (its run reports why).
TRunFile DescribeRunFile(const std::string& path, bool verified);

struct TRunRecord {
  std::string Time;  // local start time, "YYYY-MM-DD HH:MM:SS"
  std::string Task;  // "bootloader", "power", "wince", "wince-format"
  int32_t Model = 0;  // DeviceID; 0 unknown
  int32_t Port = 0;
  int32_t Speed = 0;
  std::string Serial;   // Windows CE: the serial number written into the MAC address
  std::string MAC;      // Windows CE: as the boot menu showed it
  std::string Address;  // Windows CE: "DHCP" or "IP/mask"
  std::vector<TRunFile> Files;
  TRunResult Result = TRunResult::Failure;
  std::string Message;
  int64_t DurationMs = 0;
  std::string Version;
  int64_t StartMs = 0;  // monotonic; not in the journal

  bool Success() const { return Result == TRunResult::Success; }
};

// A record begun now: time, task, the program's version.
TRunRecord BeginRunRecord(const char* task, int32_t model, int32_t port, int32_t speed);
// Result, message and duration. Nothing counts as verified unless the run succeeded.
void EndRunRecord(TRunRecord& record, bool success, bool stopped, const std::string& message);

extern const char* const kJournalFileName;  // "vorlink-journal.csv"
std::string JournalFileBeside(const std::string& settingsFile);
// The journal the loaders append to; empty (the default) writes none. The application
// manager sets it beside its settings file.
void SetRunJournalFile(const std::string& path);
std::string GetRunJournalFile();

// "YYYY-MM-DD HH:MM:SS", a record's time; unless wholeOnly, also its first 10 or 16
// characters (a day, a minute), which compare as text with the times.
bool IsJournalTime(const std::string& text, bool wholeOnly);

std::string JournalHeader();
// The record as one line, without the line end.
std::string JournalLine(const TRunRecord& record);
// False for a line that is no whole record (the header, a torn or foreign line).
bool ParseJournalLine(const std::string& line, TRunRecord& record);

// Appends the record in one write; a new file gets the byte-order mark and the header in
// the same write. False when nothing was written (no journal set, or the file cannot be
// written); never raises: a run's result stands whatever becomes of its record. The one
// without a file appends to the journal set above, and counts and logs a record it could
// not write.
bool AppendRunRecord(const TRunRecord& record);
// The records the journal set above could not take since it was set: "" while there are
// none, else one line in Russian with the file and their number, for the front ends to say
// so (a file held by another program, Excel on Windows, or a folder that cannot be written).
std::string RunJournalLoss();
bool AppendRunRecord(const std::string& file, const TRunRecord& record);
// The whole records of the file, oldest first. A file that cannot be read raises.
std::vector<TRunRecord> ReadRunJournal(const std::string& file);
