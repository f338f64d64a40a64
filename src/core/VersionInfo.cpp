#include "core/VersionInfo.h"

#include "core/Format.h"
#include "platform/Platform.h"

// The POSIX build has no version resource: the numbers come from project(VERSION)
// (the Windows build puts the same numbers into the resource).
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
  // Windows reads the version resource; elsewhere the compiled-in numbers stand.
  return platform::ModuleVersion(
      {static_cast<uint16_t>(VORLINK_VERSION_MAJOR), static_cast<uint16_t>(VORLINK_VERSION_MINOR),
       static_cast<uint16_t>(VORLINK_VERSION_RELEASE), static_cast<uint16_t>(VORLINK_VERSION_BUILD)});
}

std::string GetFileVersionText() {
  TFileVersion v = GetFileVersion();
  return Format("%d.%d.%d.%d", v.Major, v.Minor, v.Release, v.Build);
}

std::string GetModulePath() { return platform::ModulePath(); }
