#pragma once
// The program's texts are UTF-8; Windows takes and gives UTF-16 in its wide calls. The
// wide calls are used throughout, so Cyrillic paths work whatever the ANSI code page is.

#include <windows.h>

#include <string>

namespace platform::win32 {

inline std::wstring Widen(const std::string& text) {
  if (text.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

inline std::string Narrow(const wchar_t* text, size_t length) {
  if (length == 0) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr,
                              nullptr);
  std::string utf8(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), utf8.data(), n, nullptr,
                      nullptr);
  return utf8;
}

inline std::string Narrow(const std::wstring& text) { return Narrow(text.data(), text.size()); }

// The interface keeps system objects as intptr_t (-1 invalid, as INVALID_HANDLE_VALUE).
inline HANDLE AsHandle(intptr_t value) { return reinterpret_cast<HANDLE>(value); }
inline intptr_t FromHandle(HANDLE handle) { return reinterpret_cast<intptr_t>(handle); }

}  // namespace platform::win32
