/*
 * Turns socket error codes into text and reports socket failures, and formats raw bytes as hex.
 * The name and text lookups share one constant table through FindError, and the message functions
 * build on both lookups. RaiseWSAError takes the last socket error, turns it into a message, logs
 * it and throws it, so control never returns to its caller. StrToHex stands apart and uses none of
 * the table.
 */
#include "wince/WSAError.h"

#include "core/Format.h"
#include "core/LogFile.h"
#include "platform/UdpSocket.h"

namespace {

struct TWSAErrorRec {
  int Code;
  const char* Name;
  const char* Text;
};

const TWSAErrorRec kWSAErrors[] = {
    {10004, "WSAEINTR", "Interrupted system call"},
    {10009, "WSAEBADF", "Bad file number"},
    {10013, "WSAEACCES", "Permission denied"},
    {10014, "WSAEFAULT", "Bad address"},
    {10022, "WSAEINVAL", "Invalid argument"},
    {10024, "WSAEMFILE", "Too many open files"},
    {10035, "WSAEWOULDBLOCK", "Operation would block"},
    {10036, "WSAEINPROGRESS", "Operation now in progress"},
    {10037, "WSAEALREADY", "Operation already in progress"},
    {10038, "WSAENOTSOCK", "Socket operation on nonsocket"},
    {10039, "WSAEDESTADDRREQ", "Destination address required"},
    {10040, "WSAEMSGSIZE", "Message too long"},
    {10041, "WSAEPROTOTYPE", "Protocol wrong type for socket"},
    {10042, "WSAENOPROTOOPT", "Protocol not available"},
    {10043, "WSAEPROTONOSUPPORT", "Protocol not supported"},
    {10044, "WSAESOCKTNOSUPPORT", "Socket not supported"},
    {10045, "WSAEOPNOTSUPP", "Operation not supported on socket"},
    {10046, "WSAEPFNOSUPPORT", "Protocol family not supported"},
    {10047, "WSAEAFNOSUPPORT", "Address family not supported"},
    {10048, "WSAEADDRINUSE", "Address already in use"},
    {10049, "WSAEADDRNOTAVAIL", "Can't assign requested address"},
    {10050, "WSAENETDOWN", "Network is down"},
    {10051, "WSAENETUNREACH", "Network is unreachable"},
    {10052, "WSAENETRESET", "Network dropped connection on reset"},
    {10053, "WSAECONNABORTED", "Software caused connection abort"},
    {10054, "WSAECONNRESET", "Connection reset by peer"},
    {10055, "WSAENOBUFS", "No buffer space available"},
    {10056, "WSAEISCONN", "Socket is already connected"},
    {10057, "WSAENOTCONN", "No hardware"},
    {10058, "WSAESHUTDOWN", "Can't send after socket shutdown"},
    {10059, "WSAETOOMANYREFS", "Too many references:can't splice"},
    {10060, "WSAETIMEDOUT", "Connection timed out"},
    {10061, "WSAECONNREFUSED", "Connection refused"},
    {10062, "WSAELOOP", "Too many levels of symbolic links"},
    {10063, "WSAENAMETOOLONG", "File name is too long"},
    {10064, "WSAEHOSTDOWN", "Host is down"},
    {10065, "WSAEHOSTUNREACH", "No route to host"},
    {10066, "WSAENOTEMPTY", "Directory is not empty"},
    {10067, "WSAEPROCLIM", "Too many processes"},
    {10068, "WSAEUSERS", "Too many users"},
    {10069, "WSAEDQUOT", "Disk quota exceeded"},
    {10070, "WSAESTALE", "Stale NFS file handle"},
    {10071, "WSAEREMOTE", "Too many levels of remote in path"},
    {10091, "WSASYSNOTREADY", "Network subsystem is unusable"},
    {10092, "WSAVERNOTSUPPORTED", "Winsock DLL cannot support this application"},
    {10093, "WSANOTINITIALISED", "Winsock not initialized"},
    {11001, "WSAHOST_NOT_FOUND", "Host not found"},
    {11002, "WSATRY_AGAIN", "Non authoritative - host not found"},
    {11003, "WSANO_RECOVERY", "Non recoverable error"},
    {11004, "WSANO_DATA", "Valid name, no data record of requested type"},
};

// Linear scan, so the table's order carries no meaning. The pointer refers to a static row and
// stays valid for the whole run; null means the code is not listed, and callers must test for it.
const TWSAErrorRec* FindError(int code) {
  for (const TWSAErrorRec& e : kWSAErrors)
    if (e.Code == code) return &e;
  return nullptr;
}

}  // namespace

std::string WSAErrorName(int code) {
  const TWSAErrorRec* e = FindError(code);
  return e ? e->Name : "WSA";
}

// Falls back separately from WSAErrorName, though both miss on the same codes, so an unlisted code
// still yields a complete message.
std::string WSAErrorText(int code) {
  const TWSAErrorRec* e = FindError(code);
  return e ? e->Text : "Not a Winsock error";
}

// For example, 10048 gives "10048, WSAEADDRINUSE: Address already in use", while 5 is not in the
// table and gives "5, WSA: Not a Winsock error". The number is kept, so an unlisted code can still
// be identified.
std::string WSAErrorMessage(int code) {
  return Format("%d, %s: %s", code, WSAErrorName(code).c_str(), WSAErrorText(code).c_str());
}

std::string WSAErrorMessage() { return WSAErrorMessage(platform::SocketLastError()); }

void RaiseWSAError() {
  // Read before anything else: the last error is per-thread state that later system calls, such as
  // those made while logging, may overwrite. The log and the exception then carry the same text.
  std::string message = WSAErrorMessage();
  GetLogFile().Error("WSAError " + message);
  throw Exception(message);
}

std::string StrToHex(const std::string& data) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  // Must come before the reserve: with size 0, the unsigned 0 * 3 - 1 wraps to a huge value and
  // reserve would throw.
  if (data.empty()) return text;
  // Two digits per byte plus a blank between neighbours: 4 bytes need 4 * 3 - 1 = 11 characters.
  text.reserve(data.size() * 3 - 1);
  for (size_t i = 0; i < data.size(); ++i) {
    if (i) text += ' ';
    // Where char is signed, a byte from 0x80 up would be negative and index outside kDigits. As
    // unsigned, 0xAB splits into 10 and 11, giving "AB".
    auto b = static_cast<unsigned char>(data[i]);
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}
