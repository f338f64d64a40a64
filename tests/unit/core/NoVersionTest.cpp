// Built from VersionInfo.cpp without the version definitions, as a build without a
// version resource would be.
#include <gtest/gtest.h>

#include "core/VersionInfo.h"

TEST(VersionWithoutNumbers, IsFourZeros) {
  TFileVersion v = GetFileVersion();
  EXPECT_EQ(v.Major + v.Minor + v.Release + v.Build, 0);
  EXPECT_EQ(GetFileVersionText(), "0.0.0.0");
}
