/*
 * Holds a network namespace open by descriptor and moves threads into it with setns, for good or,
 * through NetnsScope, until the scope ends and the thread returns to the namespace it came from.
 */
#include "Netns.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace sim {

Netns::Netns(const std::string& n) : name(n) {
  fd = open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("--netns " + name + ": " + std::strerror(errno));
}

Netns::~Netns() {
  if (fd >= 0) close(fd);
}

bool Netns::Join() const { return setns(fd, CLONE_NEWNET) == 0; }

NetnsScope::NetnsScope(const Netns* ns) {
  if (!ns) return;
  // setns moves one thread only, so the way back is read from thread-self.
  home = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  if (home < 0 || !ns->Join()) {
    if (home >= 0) close(home);
    throw std::runtime_error(std::string("cannot enter a network namespace: ") + std::strerror(errno));
  }
}

NetnsScope::~NetnsScope() {
  if (home < 0) return;
  setns(home, CLONE_NEWNET);
  close(home);
}

}  // namespace sim
