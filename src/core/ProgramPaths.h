#pragma once
// The program folder and the files the program keeps there, and the path rules they use.
//
// The program folder is the executable's folder. The environment variable VORLINK_HOME,
// when set, takes its place for the settings file, the default log file and
// POSDevices.ini, so tests and the simulator keep their files apart. The settings file
// keeps the executable's base name, so a renamed copy keeps settings of its own; a
// program that shares another's settings (vorlink-cli shares the wizard's vorlink.ini)
// names the base explicitly with SetSettingsBaseName before anything else runs.
//
// Any thread may call the getters; SetSettingsBaseName is for start-up only.

#include <string>

// The folder with the system's separator appended unless it already ends with one
// ("" gives the root of the current drive on Windows, "/" on POSIX).
std::string IncludeTrailingPathDelimiter(const std::string& folder);
// Folder and file name joined by the rule above.
std::string JoinPath(const std::string& folder, const std::string& fileName);
// The folder part without its trailing separator, except for a root ("/", "C:\").
std::string ExtractFileDir(const std::string& path);
// The part after the last separator.
std::string ExtractFileName(const std::string& path);
// The path with the extension of its file name replaced (ext includes the dot, or is "").
std::string ChangeFileExt(const std::string& path, const std::string& ext);

// The executable's folder, without a trailing separator (the default image folder).
std::string GetProgramFolder();
// VORLINK_HOME when set, else the program folder: where the data files live.
std::string GetDataFolder();

// Base name of the settings and default log files: the executable's name without its
// extension, unless named explicitly. An empty name restores the default.
void SetSettingsBaseName(const std::string& baseName);
std::string GetSettingsBaseName();

std::string GetSettingsFileName();    // <data folder>/<base>.ini
std::string GetDefaultLogFileName();  // <data folder>/<base>.log
std::string GetDevicesFileName();     // <data folder>/POSDevices.ini
