#pragma once
// Errors of the serial command protocol. EDriverError carries a numeric code: -1 and -2
// mean that nothing usable came back from the line (no contact, no port); every other
// code means that a device is present and answered, but with an error.

#include <cstdint>
#include <string>

#include "core/Exceptions.h"

class EDriverError : public Exception {
 public:
  EDriverError(int32_t code, std::string message) : Exception(std::move(message)), Code(code) {}
  int32_t Code;
};

// Codes raised by the codec and the driver (device result codes are 1..255).
constexpr int32_t kErrNoContact = -1;      // "Нет связи"
constexpr int32_t kErrPortDenied = -2;     // "Порт недоступен"
constexpr int32_t kErrAnswerLength = -7;   // "Неверная длина ответа"
constexpr int32_t kErrAnswerCode = -15;    // "Неверный код ответа"
constexpr int32_t kErrCRC1 = -16;          // "Неверный код CRC1"
constexpr int32_t kErrCRC2 = -17;          // "Неверный код CRC2"
// LastErrorCode of a recorded failure that was not an EDriverError.
constexpr int32_t kErrOther = -199;

[[noreturn]] void RaiseDriverError(int32_t code, const std::string& message);
// With the message of the table above.
[[noreturn]] void RaiseDriverError(int32_t code);

// The message of one of the codes above ("" for any other).
const char* DriverErrorMessage(int32_t code);
// The text a device result code stands for; "Неизвестная ошибка" for codes not in the table.
const char* ResultCodeText(int32_t code);
