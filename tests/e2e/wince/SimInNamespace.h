#pragma once
// Starts vorlink-sim inside a network namespace: the calling thread joins it for the fork
// only and comes back to its own.

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "NetNamespace.h"
#include "support/SimProcess.h"

inline std::unique_ptr<SimProcess> StartSimIn(const TNetNamespace& ns, const std::vector<std::string>& args) {
  int home = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
  if (home < 0 || !ns.Enter()) return nullptr;
  std::unique_ptr<SimProcess> sim;
  try {
    sim = std::make_unique<SimProcess>(args);
  } catch (const std::exception&) {
  }
  setns(home, CLONE_NEWNET);
  close(home);
  return sim;
}
