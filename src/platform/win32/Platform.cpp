#include "platform/Platform.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

#include "core/Exceptions.h"
#include "platform/win32/WinText.h"

namespace platform {

using win32::AsHandle;
using win32::FromHandle;
using win32::Narrow;
using win32::Widen;

std::string ModulePath() {
  // The program reads its path with a buffer of MAX_PATH + 2; a longer path would be cut,
  // so the buffer grows until the whole path fits.
  std::vector<wchar_t> buffer(MAX_PATH + 2);
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) return Narrow(buffer.data(), n);
    buffer.resize(buffer.size() * 2);
  }
}

uint32_t TickCount() {
  // GetTickCount moves in steps of 10 to 16 ms; the performance counter behind
  // steady_clock gives the same monotonic milliseconds without the steps.
  using namespace std::chrono;
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

uint32_t CurrentThreadId() { return GetCurrentThreadId(); }

LocalDateTime Now() {
  SYSTEMTIME t{};
  GetLocalTime(&t);
  return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
}

namespace {

DWORD Attributes(const std::string& path) {
  if (path.empty()) return INVALID_FILE_ATTRIBUTES;
  return GetFileAttributesW(Widen(path).c_str());
}

}  // namespace

bool FileExists(const std::string& path) {
  DWORD a = Attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const std::string& path) {
  DWORD a = Attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool FileSizeOf(const std::string& path, bool& regular, uint64_t& size) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (path.empty() || !GetFileAttributesExW(Widen(path).c_str(), GetFileExInfoStandard, &data)) return false;
  regular = !(data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE));
  size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return true;
}

std::string UserFolder(UserFolderKind) { return {}; }

bool FolderWritable(const std::string& path) {
  // Only the attribute: access rights would need a trial file (the program folder's rule
  // never asks on Windows, where the files stay beside the executable).
  DWORD a = Attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) && !(a & FILE_ATTRIBUTE_READONLY);
}

void CreateFolders(const std::string& path) {
  if (path.empty() || DirectoryExists(path)) return;
  // The library knows where a drive or a share ends.
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(Widen(path)), error);
  if (error) throw EOSError(error.value(), error.message());
}

namespace {

// ReadWholeFile into a std::string or TFileBytes, which differ only in how they grow.
template <class TBuffer>
TBuffer ReadPieces(const std::string& path, const TReadProgress& progress) {
  // Others may hold the file open for writing (our own log file, for one).
  HANDLE file = CreateFileW(Widen(path).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw EOSError(static_cast<int>(GetLastError()));
  auto fail = [file] {
    DWORD e = GetLastError();
    CloseHandle(file);
    throw EOSError(static_cast<int>(e));
  };
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    throw Exception("Файл " + path + " не является обычным файлом");
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size)) fail();
  const size_t whole = static_cast<size_t>(size.QuadPart);
  TBuffer data;
  auto sizeTo = [&](size_t n) {
    try {
      data.resize(n);
    } catch (const std::bad_alloc&) {
      CloseHandle(file);
      throw EOSError(ERROR_NOT_ENOUGH_MEMORY);
    }
  };
  sizeTo(std::min(whole, kFirstReadPiece));
  size_t done = 0;
  for (;;) {
    if (done == data.size() && data.size() < whole) sizeTo(whole);
    // Into the buffer; past its end (the file grew) through a small one.
    char probe[65536];
    const bool inside = done < data.size();
    char* into = inside ? data.data() + done : probe;
    const DWORD want = static_cast<DWORD>(inside ? std::min(kReadPiece, data.size() - done) : sizeof probe);
    DWORD n = 0;
    if (!::ReadFile(file, into, want, &n, nullptr)) fail();
    if (n == 0) break;
    if (inside)
      done += n;
    else
      data.append(probe, n), done = data.size();
    if (progress && !progress(data.data(), done)) break;
  }
  data.resize(done);
  CloseHandle(file);
  return data;
}

}  // namespace

std::string ReadWholeFile(const std::string& path, const TReadProgress& progress) {
  return ReadPieces<std::string>(path, progress);
}

void AdviseLargePages(char*, size_t) {}  // large pages need a privilege users lack

TFileBytes ReadFileBytes(const std::string& path, const TReadProgress& progress) {
  return ReadPieces<TFileBytes>(path, progress);
}

void ReplaceFileContents(const std::string& path, const std::string& data) {
  const std::wstring target = Widen(path);
  const std::wstring tmp = Widen(path + ".tmp");
  HANDLE file = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw EOSError(static_cast<int>(GetLastError()));
  auto fail = [&](bool open) {
    DWORD e = GetLastError();
    if (open) CloseHandle(file);
    DeleteFileW(tmp.c_str());
    throw EOSError(static_cast<int>(e));
  };
  size_t done = 0;
  while (done < data.size()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1u << 30));
    DWORD n = 0;
    if (!::WriteFile(file, data.data() + done, chunk, &n, nullptr)) fail(true);
    done += n;
  }
  if (!FlushFileBuffers(file)) fail(true);
  if (!CloseHandle(file)) fail(false);
  if (!MoveFileExW(tmp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    fail(false);
}

FileHandle OpenForAppend(const std::string& path) {
  if (path.empty()) return kInvalidFile;
  HANDLE file = CreateFileW(Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return kInvalidFile;
  // Not inherited: a child started by the program must not keep the log open.
  SetHandleInformation(file, HANDLE_FLAG_INHERIT, 0);
  LARGE_INTEGER zero{};
  SetFilePointerEx(file, zero, nullptr, FILE_END);
  return FromHandle(file);
}

bool WriteFile(FileHandle file, std::string_view data) {
  if (file == kInvalidFile) return false;
  DWORD n = 0;
  return ::WriteFile(AsHandle(file), data.data(), static_cast<DWORD>(data.size()), &n, nullptr) && n == data.size();
}

void CloseFile(FileHandle file) {
  if (file != kInvalidFile) CloseHandle(AsHandle(file));
}

std::string GetEnv(const char* name) {
  const std::wstring wide = Widen(name);
  DWORD n = GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
  if (n == 0) return {};
  std::wstring value(n, L'\0');
  n = GetEnvironmentVariableW(wide.c_str(), value.data(), n);
  value.resize(n);
  return Narrow(value);
}

char PathSeparator() { return '\\'; }

std::string SystemErrorText(int code) {
  wchar_t* buffer = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, static_cast<DWORD>(code), 0,
                           reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (n == 0 || !buffer) return "Unknown error " + std::to_string(code);
  // The system's texts end in a full stop and a line break; the messages that quote
  // them go on after the text.
  while (n > 0 && (buffer[n - 1] <= L' ' || buffer[n - 1] == L'.')) --n;
  std::string text = Narrow(buffer, n);
  LocalFree(buffer);
  return text;
}

TModuleVersion ModuleVersion(const TModuleVersion&) {
  // The file version of the version resource (VS_VERSION_INFO, id 1); without one, zeros.
  TModuleVersion v;
  const std::wstring path = Widen(ModulePath());
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (size == 0) return v;
  std::vector<char> info(size);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, info.data())) return v;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || !fixed ||
      length < sizeof(VS_FIXEDFILEINFO))
    return v;
  v.Major = HIWORD(fixed->dwFileVersionMS);
  v.Minor = LOWORD(fixed->dwFileVersionMS);
  v.Release = HIWORD(fixed->dwFileVersionLS);
  v.Build = LOWORD(fixed->dwFileVersionLS);
  return v;
}

}  // namespace platform
