#include "platform/ComPortMap.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "platform/win32/WinText.h"

namespace platform {
namespace {

// A whole decimal number, nothing else; -1 otherwise.
int32_t WholeNumber(const std::string& text) {
  if (text.empty() || text.size() > 9) return -1;
  int32_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

}  // namespace

std::vector<TComPortEntry> ListComPorts() {
  // The serial drivers name their ports under this key; each value's data is a port
  // name such as "COM3".
  std::vector<TComPortEntry> ports;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return ports;
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD nameLength = 256;
    wchar_t data[256];
    DWORD dataSize = sizeof data;
    DWORD type = 0;
    LONG r = RegEnumValueW(key, i, name, &nameLength, nullptr, &type,
                           reinterpret_cast<BYTE*>(data), &dataSize);
    if (r == ERROR_NO_MORE_ITEMS) break;
    if (r != ERROR_SUCCESS || type != REG_SZ) continue;
    size_t length = dataSize / sizeof(wchar_t);
    while (length > 0 && data[length - 1] == L'\0') --length;
    std::string port = win32::Narrow(data, length);
    // The number is what follows the first three characters, which are not looked at.
    int32_t number = port.size() > 3 ? WholeNumber(port.substr(3)) : -1;
    if (number < 0) continue;
    // COM n opens \\.\COMn whatever the driver called it, as the port builds its name.
    ports.push_back({number, ComPortPath(number)});
  }
  RegCloseKey(key);
  std::stable_sort(ports.begin(), ports.end(), [](const TComPortEntry& a, const TComPortEntry& b) {
    return a.Number < b.Number;
  });
  return ports;
}

std::string ComPortPath(int32_t number) {
  char name[32];
  std::snprintf(name, sizeof name, "\\\\.\\COM%d", static_cast<int>(number));
  return name;
}

}  // namespace platform
