#pragma once
// A named front end to the log writer: every class that logs owns one, named after the class.

#include <exception>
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

// The "Logger field" of a class that logs, reached through its GetLogger. A TLogger is only
// its name, so it is made with the holder rather than on first use.
class TLoggerHolder {
 public:
  explicit TLoggerHolder(const char* className) : Logger(className) {}
  TLogger& Get() { return Logger; }

 private:
  TLogger Logger;
};
