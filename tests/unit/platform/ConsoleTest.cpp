// The stop handler of the command line: every stop signal reaches it, none ends the process,
// and a system call the signal lands in goes on.

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/Console.h"

namespace {

std::atomic<int> gStops{0};
void CountStop() { ++gStops; }

struct TStopScope {
  TStopScope() { platform::SetStopHandler(CountStop); }
  ~TStopScope() { platform::SetStopHandler(nullptr); }
};

TEST(ConsoleStop, EveryStopSignalReachesTheHandlerAndTheProcessGoesOn) {
  TStopScope scope;
  gStops = 0;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    const int before = gStops;
    ASSERT_EQ(raise(signal), 0);
    EXPECT_EQ(gStops, before + 1);
  }
}

TEST(ConsoleStop, ABlockingReadGoesOnAfterTheSignal) {
  TStopScope scope;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::atomic<ssize_t> result{-2};
  std::atomic<int> error{0};
  std::thread reader([&] {
    char c;
    ssize_t n = read(fds[0], &c, 1);
    error = errno;
    result = n;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the read is waiting now
  pthread_kill(reader.native_handle(), SIGINT);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(result, -2) << "the read ended with errno " << error.load();
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  reader.join();
  EXPECT_EQ(result, 1);
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
