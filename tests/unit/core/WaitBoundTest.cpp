// A time-out or count below 1 that reaches a wait: the key's default, never a wait without end.

#include <gtest/gtest.h>

#include "core/WaitBound.h"

TEST(WaitBound, ValuesBelowOneWaitTheKeysDefault) {
  const struct {
    const char* Key;
    int32_t Default;
  } keys[] = {{"JTimeout", 3000},        {"JSearchTimeout", 700},        {"MenuTimeout", 2000},
              {"MenuLineTimeout", 2000}, {"WaitBootMeTimeout", 2000},    {"BlockTimeout", 2000},
              {"FormatFlashTimeout", 400000}, {"MaxRepeatCount", 5},     {"JMaxRepeatCount", 3}};
  for (const auto& k : keys) {
    SCOPED_TRACE(k.Key);
    // 0 is the nearest value that is refused.
    EXPECT_EQ(AtLeastOneOrDefault(0, k.Key), k.Default);
    EXPECT_EQ(AtLeastOneOrDefault(-1, k.Key), k.Default);
    EXPECT_EQ(AtLeastOneOrDefault(INT32_MIN, k.Key), k.Default);
    // 1 is the smallest value taken as it stands, and 123456 is taken too, even for MaxRepeatCount
    // with its default of 5.
    EXPECT_EQ(AtLeastOneOrDefault(1, k.Key), 1);
    EXPECT_EQ(AtLeastOneOrDefault(123456, k.Key), 123456);
  }
}

TEST(WaitBound, AValueOutsideItsKeysRangeIsTheKeysDefault) {
  // 8 and 65464 are the two ends of the range and still belong to it.
  for (int32_t taken : {8, 512, 1468, 65464}) EXPECT_EQ(InRangeOrDefault(taken, "TftpBlockSize"), taken);
  // 7 and 65465 lie one step outside. The answer is the default 512, not the nearer end: 65465
  // does not become 65464.
  for (int32_t refused : {0, 7, 65465, INT32_MIN}) EXPECT_EQ(InRangeOrDefault(refused, "TftpBlockSize"), 512) << refused;
}
