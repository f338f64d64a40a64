#pragma once
// The program folder, the folders of the files the program keeps, and the path rules
// they use.
//
// The program folder is the executable's folder. The settings file, POSDevices.ini and
// the default log file live in:
//  1. VORLINK_HOME when set (tests and the simulator keep their files apart with it);
//  2. else the program folder on Windows, and on Linux when the process may write there
//     and the copy is not an installed one (a build tree, an unpacked copy);
//  3. else the user's folders: $XDG_CONFIG_HOME/vorlink (settings, catalogue; default
//     ~/.config/vorlink) and $XDG_STATE_HOME/vorlink (log; default ~/.local/state/vorlink).
// An installed copy is one with its catalogue of defaults at <prefix>/share/vorlink/
// POSDevices.ini; its program folder (/usr/bin) is never written, even by root. The
// settings file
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
// Where the settings, the catalogue and whatever else belongs to them live (rules above),
// without a trailing separator. It may not exist yet: PrepareSettingsFolder makes it.
std::string GetSettingsFolder();
// Where the default log file lives: the settings folder's rule, with the user's state folder.
std::string GetLogFolder();
// The catalogue of defaults an installed copy brings (<prefix>/share/vorlink/POSDevices.ini,
// found from the executable's folder); empty where there is no such place (Windows).
// The file need not exist.
std::string GetInstalledDevicesFileName();

// Before the settings folder is first written: creates it when missing and, while it
// holds no catalogue, copies the installed one in. Raises when the folder cannot be made.
void PrepareSettingsFolder();

// Base name of the settings and default log files: the executable's name without its
// extension, unless named explicitly. An empty name restores the default.
void SetSettingsBaseName(const std::string& baseName);
std::string GetSettingsBaseName();

std::string GetSettingsFileName();    // <settings folder>/<base>.ini
std::string GetDefaultLogFileName();  // <log folder>/<base>.log
std::string GetDevicesFileName();     // <settings folder>/POSDevices.ini
// The catalogue to read: the settings folder's, or while it has none the installed one
// when that exists.
std::string GetDevicesFileToRead();
