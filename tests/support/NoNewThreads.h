#pragma once
// For a test run in a child process (EXPECT_EXIT): from here on the system makes no new
// thread for this process (std::thread raises std::system_error), as when a user has run
// into the limit of processes. Root is not held to that limit, so the child gives root up.

#ifdef _WIN32
namespace testsupport {
// Windows has no per-user limit to run into; the tests that need one are skipped there.
constexpr bool kCanForbidNewThreads = false;
inline void ForbidNewThreads() {}
}  // namespace testsupport
#else
#include <sys/resource.h>
#include <unistd.h>

namespace testsupport {

constexpr bool kCanForbidNewThreads = true;

inline void ForbidNewThreads() {
  if (geteuid() == 0 && setresuid(65534, 65534, 65534) != 0) _exit(90);
  rlimit none{0, 0};
  if (setrlimit(RLIMIT_NPROC, &none) != 0) _exit(91);
}

}  // namespace testsupport
#endif
