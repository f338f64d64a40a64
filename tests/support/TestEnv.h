#pragma once
// Environment variables and private temporary folders for tests, the same on POSIX and on
// Windows (where the tests run cross-built under wine).

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace testenv {

inline void Set(const char* name, const std::string& value) {
#ifdef _WIN32
  // _putenv sets the C runtime's copy and the process environment both.
  _putenv((std::string(name) + "=" + value).c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

inline void Unset(const char* name) {
#ifdef _WIN32
  _putenv((std::string(name) + "=").c_str());
#else
  unsetenv(name);
#endif
}

// A new empty folder in the system's temporary folder, named prefix + a random suffix.
inline std::string MakeTempFolder(const std::string& prefix) {
  std::random_device seed;
  std::mt19937_64 random(seed());
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (;;) {
    std::filesystem::path folder = base / (prefix + std::to_string(random() % 1000000000));
    std::error_code error;
    if (std::filesystem::create_directory(folder, error)) return folder.string();
    if (error) std::abort();
  }
}

// A folder of MakeTempFolder, removed with all it holds when the object goes.
class TTempFolder {
 public:
  explicit TTempFolder(const std::string& prefix) : Path(MakeTempFolder(prefix)) {}
  ~TTempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::u8path(Path), ignored);
  }
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;

  const std::string Path;
};

// True when a Windows build runs under wine (cmake/wine-run.sh sets WINEPREFIX, which wine
// hands on to the program), where a few system calls answer unlike Windows.
inline bool UnderWine() {
#ifdef _WIN32
  return std::getenv("WINEPREFIX") != nullptr;
#else
  return false;
#endif
}

}  // namespace testenv
