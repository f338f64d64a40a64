#pragma once
// A named front end to the log writer: every class that logs owns one, named after the class.

#include <exception>
#include <memory>
#include <string>

class TLogger {
 public:
  explicit TLogger(std::string name) : Name(std::move(name)) {}
  void Debug(const std::string& text) const;
  void Error(const std::string& text, const std::exception* error = nullptr) const;
  const std::string& GetName() const { return Name; }

 private:
  std::string Name;
};

// Holder for the convention "Logger field, created on first use by GetLogger".
class TLoggerHolder {
 public:
  explicit TLoggerHolder(const char* className) : ClassName(className) {}
  TLogger& Get() {
    if (!Logger) Logger = std::make_unique<TLogger>(ClassName);
    return *Logger;
  }

 private:
  const char* ClassName;
  std::unique_ptr<TLogger> Logger;
};
