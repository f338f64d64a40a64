#pragma once
// The running program's version and executable path.
// Stateless; any thread may call them.

#include <cstdint>
#include <string>

struct TFileVersion {
  uint16_t Major = 0;
  uint16_t Minor = 0;
  uint16_t Release = 0;
  uint16_t Build = 0;
};

// The version compiled in from the CMake project version; all zeros when none was given.
TFileVersion GetFileVersion();

// "%d.%d.%d.%d" of Major, Minor, Release, Build, e.g. "2.1.0.48".
std::string GetFileVersionText();

// Full path of the running executable.
std::string GetModulePath();
