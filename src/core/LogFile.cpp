#include "core/LogFile.h"

#include "core/Cp1251.h"
#include "core/Format.h"

TLogFile::~TLogFile() { Close(); }

void TLogFile::Open() {
  std::lock_guard lock(Section);
  if (Handle == platform::kInvalidFile) Handle = platform::OpenForAppend(FileName);
}

void TLogFile::Close() {
  std::lock_guard lock(Section);
  if (Handle != platform::kInvalidFile) {
    platform::CloseFile(Handle);
    Handle = platform::kInvalidFile;
  }
}

bool TLogFile::IsOpen() {
  std::lock_guard lock(Section);
  return Handle != platform::kInvalidFile;
}

void TLogFile::SetEnabled(bool value) {
  std::lock_guard lock(Section);
  if (value == Enabled) return;
  Enabled = value;
  Close();
}

void TLogFile::SetFileName(const std::string& value) {
  std::lock_guard lock(Section);
  if (value == FileName) return;
  Close();
  FileName = value;
}

bool TLogFile::GetEnabled() {
  std::lock_guard lock(Section);
  return Enabled;
}

std::string TLogFile::GetFileName() {
  std::lock_guard lock(Section);
  return FileName;
}

void TLogFile::Write(const std::string& text) {
  std::lock_guard lock(Section);
  if (!Enabled) return;
  Open();
  if (Handle != platform::kInvalidFile) platform::WriteFile(Handle, Utf8ToCp1251(text));
}

std::string TLogFile::FormatLine(const platform::LocalDateTime& t, uint32_t threadId,
                                 const std::string& text) {
  std::string stamp = Format("%.2d.%.2d.%.4d %.2d:%.2d:%.2d.%.3d", t.Day, t.Month, t.Year, t.Hour,
                             t.Minute, t.Second, t.Millisecond);
  return "[" + stamp + "] [" + Format("%.8u", threadId) + "] " + text + "\r\n";
}

void TLogFile::WriteLine(const std::string& text) {
  // Cheap exit before the time stamp is built: logging is off by default.
  {
    std::lock_guard lock(Section);
    if (!Enabled) return;
  }
  std::string line = FormatLine(platform::Now(), platform::CurrentThreadId(), text);
  Write(line);
}

void TLogFile::Error(const std::string& text) { WriteLine("[ERROR] " + text); }
void TLogFile::Debug(const std::string& text) { WriteLine("[DEBUG] " + text); }

TLogFile& GetLogFile() {
  static TLogFile instance;
  return instance;
}
