#pragma once
// A private folder per test, set as VORLINK_HOME, and small file helpers.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/LogFile.h"
#include "platform/Platform.h"
#include "support/ReadAll.h"
#include "support/TestEnv.h"

class TTempHome {
 public:
  TTempHome() {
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
  }
  TTempHome(const TTempHome&) = delete;
  TTempHome& operator=(const TTempHome&) = delete;

  std::string File(const std::string& name) const { return Path + platform::PathSeparator() + name; }

  // Removed after the destructor's body has put VORLINK_HOME back.
  testenv::TTempFolder Folder{"vorlink-core-"};
  std::string Path = Folder.Path;

 private:
  bool HadHome = false;
  std::string PreviousHome;
};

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
