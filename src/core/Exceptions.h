#pragma once
// The common exception base: every error of the program carries a UTF-8 message.
// Modules derive their own classes from Exception; EAbort is the cancellation.

#include <exception>
#include <string>
#include <utility>

#include "platform/Platform.h"

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : Message(std::move(message)) {}
  const char* what() const noexcept override { return Message.c_str(); }
  const std::string& GetMessage() const noexcept { return Message; }

 protected:
  std::string Message;
};

// Cancellation of a running operation (a stop request, a cancelled transfer).
class EAbort : public Exception {
 public:
  EAbort() : Exception("Операция отменена") {}
  explicit EAbort(std::string message) : Exception(std::move(message)) {}
};

// A failed system call: the system's error code and its text.
class EOSError : public Exception {
 public:
  explicit EOSError(int code) : EOSError(code, platform::SystemErrorText(code)) {}
  EOSError(int code, std::string text)
      : Exception("Системная ошибка. Код: " + std::to_string(code) + ". " + text), ErrorCode(code) {}
  int ErrorCode = 0;
};
