#pragma once
// The single writer of the optional log file. Thread-safe: any thread may log.
// SetEnabled and SetFileName are called by the GUI thread when settings are applied.
// Nothing here raises to the caller; a line that cannot be written is dropped.

#include <atomic>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>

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
  // WriteLine of the parts joined, without joining them first (the loggers' lines).
  void WriteLineOf(std::initializer_list<std::string_view> parts);

  static constexpr std::string_view kErrorMark = "[ERROR] ";
  static constexpr std::string_view kDebugMark = "[DEBUG] ";

  // "[%s] [%.8d] %s" with the time stamp, the thread id and the parts plus CR LF, as the
  // file's bytes (CP1251).
  static std::string FormatLine(const platform::LocalDateTime& time, uint32_t threadId,
                                std::initializer_list<std::string_view> parts);
  // The same into out, which has room for LineSize(parts) bytes; returns the line's end.
  static char* FormatLine(char* out, const platform::LocalDateTime& time, uint32_t threadId,
                          std::initializer_list<std::string_view> parts);
  static size_t LineSize(std::initializer_list<std::string_view> parts);

 private:
  // Under the lock: the bytes written as they are.
  void WriteBytes(std::string_view bytes);

  platform::FileHandle Handle = platform::kInvalidFile;
  std::string FileName;
  // Changed under the lock; read without it only for the quick exit of a line while off.
  std::atomic<bool> Enabled{false};
  std::recursive_mutex Section;
};

// The process-wide writer, created on the first call; destroyed at exit after
// the application manager.
TLogFile& GetLogFile();
