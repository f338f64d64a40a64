#include "core/VersionInfo.h"

#include "core/Format.h"
#include "platform/Platform.h"

// The POSIX build has no version resource: the numbers come from project(VERSION).
// A build without them behaves like an executable without a resource: four zeros.
#ifndef VORLINK_VERSION_MAJOR
#define VORLINK_VERSION_MAJOR 0
#endif
#ifndef VORLINK_VERSION_MINOR
#define VORLINK_VERSION_MINOR 0
#endif
#ifndef VORLINK_VERSION_RELEASE
#define VORLINK_VERSION_RELEASE 0
#endif
#ifndef VORLINK_VERSION_BUILD
#define VORLINK_VERSION_BUILD 0
#endif

TFileVersion GetFileVersion() {
  TFileVersion v;
  v.Major = static_cast<uint16_t>(VORLINK_VERSION_MAJOR);
  v.Minor = static_cast<uint16_t>(VORLINK_VERSION_MINOR);
  v.Release = static_cast<uint16_t>(VORLINK_VERSION_RELEASE);
  v.Build = static_cast<uint16_t>(VORLINK_VERSION_BUILD);
  return v;
}

std::string GetFileVersionText() {
  TFileVersion v = GetFileVersion();
  return Format("%d.%d.%d.%d", v.Major, v.Minor, v.Release, v.Build);
}

std::string GetModulePath() { return platform::ModulePath(); }
