/*
 * Works out where the program keeps its settings, device catalogue and log, using plain string
 * operations on paths. The settings and log folders come from FolderOf, which tries the
 * environment override, then the program folder, then the user's folder; the file getters join a
 * folder with the base name or a fixed name. The choice is not cached but made again on each call,
 * from the environment and, where needed, the disk. PrepareSettingsFolder is the one step that
 * writes, and belongs before the first save.
 */
#include "core/ProgramPaths.h"

#include "core/Exceptions.h"
#include "core/Format.h"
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
  // i runs one ahead of the index because size_t cannot go below zero; an empty path skips the
  // loop.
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
  // Without its separator "C:" would mean the drive's current folder, so "C:\tool.exe" gives
  // "C:\".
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
  // A dot before the name belongs to a folder: "/opt/v1.2/tool" with ".ini" gives
  // "/opt/v1.2/tool.ini", not "/opt/v1.ini".
  if (dot == std::string::npos || dot < nameStart) return path + ext;
  return path.substr(0, dot) + ext;
}

std::string GetProgramFolder() { return ExtractFileDir(GetModulePath()); }

namespace {

constexpr const char* kDevicesFileName = "POSDevices.ini";

// An installed copy's folder belongs to the package manager; a copy run where it was built
// or unpacked keeps its files beside itself, as on Windows.
bool KeepsFilesBeside(const std::string& programFolder) {
  // Write access alone does not tell: root may write to an installed copy's folder too, so the
  // installed catalogue has to be looked for as well.
  return platform::FolderWritable(programFolder) && !platform::FileExists(GetInstalledDevicesFileName());
}

std::string FolderOf(platform::UserFolderKind kind) {
  std::string home = platform::GetEnv("VORLINK_HOME");
  // Taken as it is, with no "vorlink" subfolder, so settings and log then share one folder.
  if (!home.empty()) return home;
  std::string user = platform::UserFolder(kind);
  std::string program = GetProgramFolder();
  if (user.empty() || KeepsFilesBeside(program)) return program;
  return JoinPath(user, "vorlink");
}

}  // namespace

std::string GetSettingsFolder() { return FolderOf(platform::UserFolderKind::Config); }
std::string GetLogFolder() { return FolderOf(platform::UserFolderKind::State); }

std::string GetInstalledDevicesFileName() {
  // The data folder relative to the executables' folder, as the build installs them.
  std::string relative = VORLINK_INSTALLED_DATA_DIR;
  if (relative.empty()) return {};
  std::string folder = GetProgramFolder();
  // Each leading "../" climbs one folder: from /usr/bin, "../share/vorlink" leads to /usr and then
  // to /usr/share/vorlink/POSDevices.ini.
  while (relative.compare(0, 3, "../") == 0) {
    folder = ExtractFileDir(folder);
    relative.erase(0, 3);
  }
  return JoinPath(JoinPath(folder, relative), kDevicesFileName);
}

void PrepareSettingsFolder() {
  std::string folder = GetSettingsFolder();
  try {
    platform::CreateFolders(folder);
  } catch (const std::exception& e) {
    throw Exception(Format("Не удалось создать папку %s: %s", folder.c_str(), e.what()));
  }
  std::string devices = GetDevicesFileName();
  std::string installed = GetInstalledDevicesFileName();
  // A catalogue already in the settings folder is left alone, since it holds the user's image
  // folders.
  if (platform::FileExists(devices) || !platform::FileExists(installed)) return;
  // A seed that fails leaves the built-in defaults, which the catalogue's save writes anyway.
  try {
    platform::ReplaceFileContents(devices, platform::ReadWholeFile(installed));
  } catch (const std::exception&) {
  }
}

void SetSettingsBaseName(const std::string& baseName) { SettingsBaseOverride() = baseName; }

std::string GetSettingsBaseName() {
  const std::string& base = SettingsBaseOverride();
  if (!base.empty()) return base;
  return ExtractFileName(ChangeFileExt(GetModulePath(), ""));
}

std::string GetSettingsFileName() {
  return JoinPath(GetSettingsFolder(), GetSettingsBaseName() + ".ini");
}

std::string GetDefaultLogFileName() { return JoinPath(GetLogFolder(), GetSettingsBaseName() + ".log"); }

std::string GetDevicesFileName() { return JoinPath(GetSettingsFolder(), kDevicesFileName); }

std::string GetDevicesFileToRead() {
  std::string own = GetDevicesFileName();
  if (platform::FileExists(own)) return own;
  std::string installed = GetInstalledDevicesFileName();
  // With neither file present the path of the missing own one is returned, so callers must accept
  // a file that is not there.
  return platform::FileExists(installed) ? installed : own;
}
