#pragma once
// A console of a bench may live in a network namespace of its own (one terminal per
// namespace on a bridge): its sockets are made by a thread that has joined it.

#include <string>

namespace sim {

// Opens /run/netns/NAME; throws std::runtime_error when it cannot.
class Netns {
 public:
  explicit Netns(const std::string& name);
  ~Netns();
  Netns(const Netns&) = delete;
  Netns& operator=(const Netns&) = delete;

  // The calling thread joins the namespace (for good); false when the system refuses.
  bool Join() const;

 private:
  std::string name;
  int fd = -1;
};

// The calling thread is in the namespace while the scope lives, then back where it was.
class NetnsScope {
 public:
  explicit NetnsScope(const Netns* ns);
  ~NetnsScope();
  NetnsScope(const NetnsScope&) = delete;
  NetnsScope& operator=(const NetnsScope&) = delete;

 private:
  int home = -1;
};

}  // namespace sim
