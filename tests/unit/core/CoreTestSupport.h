#pragma once
// A private folder per test, set as VORLINK_HOME, and small file helpers.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/LogFile.h"

class TTempHome {
 public:
  TTempHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vorlink-core-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    if (!made) std::abort();
    Path = made;
    const char* previous = std::getenv("VORLINK_HOME");
    HadHome = previous != nullptr;
    if (previous) PreviousHome = previous;
    setenv("VORLINK_HOME", Path.c_str(), 1);
  }
  ~TTempHome() {
    if (HadHome)
      setenv("VORLINK_HOME", PreviousHome.c_str(), 1);
    else
      unsetenv("VORLINK_HOME");
    std::error_code ignored;
    std::filesystem::remove_all(Path, ignored);
  }
  TTempHome(const TTempHome&) = delete;
  TTempHome& operator=(const TTempHome&) = delete;

  std::string File(const std::string& name) const { return Path + "/" + name; }

  std::string Path;

 private:
  bool HadHome = false;
  std::string PreviousHome;
};

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// Leaves the process-wide log writer as a fresh process has it.
inline void ResetLogFile() {
  GetLogFile().SetEnabled(false);
  GetLogFile().SetFileName("");
}
