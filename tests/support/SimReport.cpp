// How a simulator that ended badly is reported, by both SimProcess variants.
#include <gtest/gtest.h>

#include <cstdio>

#include "support/SimProcess.h"

void SimProcess::Report(const std::string& problem) {
  if (testing::UnitTest::GetInstance()->current_test_info())
    ADD_FAILURE() << problem;
  else
    std::fprintf(stderr, "%s\n", problem.c_str());
}
