// The tests' simulator fixture: a simulator that ends badly fails the test that ran it, one
// that ends as it was asked (or of a signal the test sent) does not. A shell script plays
// the simulator (VORLINK_SIM), so each ending is certain.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "support/SimProcess.h"
#include "support/TestEnv.h"

namespace {

// It does as its argument (after --com-dir DIR) says, its handlers set before READY.
const char* const kScript = R"(#!/bin/sh
case "$3" in
  error) trap 'echo "cannot save the flash" >&2; exit 3' TERM ;;
  clean) trap 'exit 0' TERM ;;
  deaf) trap '' TERM ;;
esac
echo READY
if [ "$3" = crash ]; then echo "segfault in the console" >&2; kill -SEGV $$; fi
while :; do sleep 0.02; done
)";

class SimProcessEnd : public testing::Test {
 protected:
  void SetUp() override {
    Script = Folder.Path + "/fake-sim";
    std::ofstream(Script) << kScript;
    chmod(Script.c_str(), 0755);
    setenv("VORLINK_SIM", Script.c_str(), 1);
  }
  void TearDown() override { unsetenv("VORLINK_SIM"); }

  testenv::TTempFolder Folder{"vorlink-fake-sim-"};
  std::string Script;
};

TEST_F(SimProcessEnd, ACrashOrAnErrorExitFailsTheTestWithTheSimulatorsStderr) {
  // On its own, found when the test ends with it.
  EXPECT_NONFATAL_FAILURE(
      {
        SimProcess sim({"crash"});
        EXPECT_FALSE(sim.WaitForLine("never", 5000));  // false at once when its output ends
      },
      "vorlink-sim crash was killed by signal 11 (Segmentation fault); its stderr:\nsegfault in the console");
  // At the stop, the destructor's as well as the test's own.
  EXPECT_NONFATAL_FAILURE({ SimProcess sim({"error"}); },
                          "vorlink-sim error exited with code 3; its stderr:\ncannot save the flash");
  EXPECT_NONFATAL_FAILURE(
      {
        SimProcess sim({"error"});
        EXPECT_EQ(sim.Stop(), 3);
        EXPECT_NE(sim.Problem().find("exited with code 3"), std::string::npos);
      },
      "exited with code 3");
  EXPECT_NONFATAL_FAILURE(
      {
        SimProcess sim({"deaf"});
        EXPECT_EQ(sim.Stop(300), 128 + SIGKILL);
      },
      "vorlink-sim deaf did not end within 300 ms of SIGTERM");
}

TEST_F(SimProcessEnd, AnEndAsAskedOrBySignalOfTheTestIsNoFault) {
  {
    SimProcess sim({"clean"});
    EXPECT_EQ(sim.Stop(), 0);
    EXPECT_EQ(sim.Stop(), -1);  // stopped once: nothing found again
    EXPECT_EQ(sim.Problem(), "");
  }
  {
    SimProcess sim({"idle"});  // killed by the SIGTERM of the stop
    EXPECT_EQ(sim.Stop(), 128 + SIGTERM);
  }
  {
    SimProcess sim({"clean"});
    sim.Signal(SIGUSR1);  // its default action ends the script
  }
}

}  // namespace
