#pragma once
// Socket error names and texts (the Winsock set, whatever the system), the way socket
// failures are reported, and the hexadecimal dump of the traffic log lines.

#include <string>

#include "core/Exceptions.h"

class ESocketError : public Exception {
 public:
  using Exception::Exception;
};

// The symbolic name ("WSAEADDRINUSE"), "WSA" for a code outside the table.
std::string WSAErrorName(int code);
// The English text ("Address already in use"), "Not a Winsock error" outside the table.
std::string WSAErrorText(int code);
// "%d, %s: %s" for the code, or for the calling thread's last socket error.
std::string WSAErrorMessage(int code);
std::string WSAErrorMessage();
// Logs "WSAError " + the message straight to the log file and raises it.
[[noreturn]] void RaiseWSAError();

// Bytes as uppercase hex pairs joined by one blank ("45 44 42 47").
std::string StrToHex(const std::string& data);
