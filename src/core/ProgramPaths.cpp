#include "core/ProgramPaths.h"

#include "core/VersionInfo.h"
#include "platform/Platform.h"

namespace {

// Set at start-up, before any other thread exists.
std::string& SettingsBaseOverride() {
  static std::string value;
  return value;
}

bool IsSeparator(char c) {
  // Windows accepts both; POSIX only the slash.
  return c == platform::PathSeparator() || c == '/';
}

size_t LastSeparator(const std::string& path) {
  for (size_t i = path.size(); i > 0; --i)
    if (IsSeparator(path[i - 1])) return i - 1;
  return std::string::npos;
}

}  // namespace

std::string IncludeTrailingPathDelimiter(const std::string& folder) {
  if (!folder.empty() && IsSeparator(folder.back())) return folder;
  return folder + platform::PathSeparator();
}

std::string JoinPath(const std::string& folder, const std::string& fileName) {
  return IncludeTrailingPathDelimiter(folder) + fileName;
}

std::string ExtractFileDir(const std::string& path) {
  size_t sep = LastSeparator(path);
  if (sep == std::string::npos) {
    // "C:name" keeps its drive.
    if (path.size() >= 2 && path[1] == ':' && platform::PathSeparator() == '\\')
      return path.substr(0, 2);
    return {};
  }
  // A root keeps its separator: "/" and "C:\".
  if (sep == 0) return path.substr(0, 1);
  if (sep == 2 && path[1] == ':' && platform::PathSeparator() == '\\') return path.substr(0, 3);
  return path.substr(0, sep);
}

std::string ExtractFileName(const std::string& path) {
  size_t sep = LastSeparator(path);
  return sep == std::string::npos ? path : path.substr(sep + 1);
}

std::string ChangeFileExt(const std::string& path, const std::string& ext) {
  size_t sep = LastSeparator(path);
  size_t nameStart = sep == std::string::npos ? 0 : sep + 1;
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot < nameStart) return path + ext;
  return path.substr(0, dot) + ext;
}

std::string GetProgramFolder() { return ExtractFileDir(GetModulePath()); }

std::string GetDataFolder() {
  std::string home = platform::GetEnv("VORLINK_HOME");
  return home.empty() ? GetProgramFolder() : home;
}

void SetSettingsBaseName(const std::string& baseName) { SettingsBaseOverride() = baseName; }

std::string GetSettingsBaseName() {
  const std::string& base = SettingsBaseOverride();
  if (!base.empty()) return base;
  return ExtractFileName(ChangeFileExt(GetModulePath(), ""));
}

std::string GetSettingsFileName() { return JoinPath(GetDataFolder(), GetSettingsBaseName() + ".ini"); }

std::string GetDefaultLogFileName() {
  return JoinPath(GetDataFolder(), GetSettingsBaseName() + ".log");
}

std::string GetDevicesFileName() { return JoinPath(GetDataFolder(), "POSDevices.ini"); }
