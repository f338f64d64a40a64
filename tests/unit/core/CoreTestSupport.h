#pragma once
// A private folder per test, set as VORLINK_HOME, and small file helpers.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/LogFile.h"
#include "platform/Platform.h"
#include "support/TestEnv.h"

class TTempHome {
 public:
  TTempHome() {
    Path = testenv::MakeTempFolder("vorlink-core-");
    const char* previous = std::getenv("VORLINK_HOME");
    HadHome = previous != nullptr;
    if (previous) PreviousHome = previous;
    testenv::Set("VORLINK_HOME", Path);
  }
  ~TTempHome() {
    if (HadHome)
      testenv::Set("VORLINK_HOME", PreviousHome);
    else
      testenv::Unset("VORLINK_HOME");
    std::error_code ignored;
    std::filesystem::remove_all(Path, ignored);
  }
  TTempHome(const TTempHome&) = delete;
  TTempHome& operator=(const TTempHome&) = delete;

  std::string File(const std::string& name) const { return Path + platform::PathSeparator() + name; }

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
