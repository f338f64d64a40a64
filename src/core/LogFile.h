#pragma once
// The single writer of the optional log file. Thread-safe: any thread may log.
// SetEnabled and SetFileName are called by the GUI thread when settings are applied.
// Nothing here raises to the caller; a line that cannot be written is dropped.

#include <mutex>
#include <string>

#include "platform/Platform.h"

class TLogFile {
 public:
  TLogFile() = default;
  ~TLogFile();
  TLogFile(const TLogFile&) = delete;
  TLogFile& operator=(const TLogFile&) = delete;

  void Open();
  void Close();
  bool IsOpen();
  void SetEnabled(bool value);
  void SetFileName(const std::string& value);
  bool GetEnabled();
  std::string GetFileName();

  // Text in UTF-8; the file receives CP1251 bytes.
  void Write(const std::string& text);
  void WriteLine(const std::string& text);
  void Error(const std::string& text);
  void Debug(const std::string& text);

  // "[%s] [%.8d] %s" with the time stamp, the thread id and the text plus CR LF.
  static std::string FormatLine(const platform::LocalDateTime& time, uint32_t threadId,
                                const std::string& text);

 private:
  platform::FileHandle Handle = platform::kInvalidFile;
  std::string FileName;
  bool Enabled = false;
  std::recursive_mutex Section;
};

// The process-wide writer, created on the first call; destroyed at exit after
// the application manager.
TLogFile& GetLogFile();
