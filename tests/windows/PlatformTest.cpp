#include <gtest/gtest.h>

#include "platform/Platform.h"

TEST(WindowsPlatform, Placeholder) { EXPECT_EQ(platform::PathSeparator(), '\\'); }
