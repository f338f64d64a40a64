#pragma once
// The running program's version and executable path.
// Stateless; any thread may call them.

#include <string>

#include "platform/Platform.h"

// Major, Minor, Release, Build.
using TFileVersion = platform::TModuleVersion;

// The version compiled in from the CMake project version; all zeros when none was given.
TFileVersion GetFileVersion();

// "%d.%d.%d.%d" of Major, Minor, Release, Build, e.g. "2.1.0.48".
std::string GetFileVersionText();

// Full path of the running executable.
std::string GetModulePath();
