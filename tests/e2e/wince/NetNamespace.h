#pragma once
// A network namespace made by a test (root only), removed at the end. Run() executes a
// function on a thread that has joined the namespace (namespaces are per thread), Ip()
// runs the ip command inside it.

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

class TNetNamespace {
 public:
  static bool CanCreate(std::string& reason) {
    if (getuid() != 0) {
      reason = "network namespaces need root; skipped";
      return false;
    }
    if (std::system("command -v ip >/dev/null 2>&1") != 0) {
      reason = "the ip command (iproute2) is missing; skipped";
      return false;
    }
    return true;
  }

  explicit TNetNamespace(const std::string& tag) {
    static int counter = 0;
    Name = "vorlink-" + tag + "-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
    Ok = Shell("ip netns add " + Name) == 0;
  }
  ~TNetNamespace() {
    if (Ok) Shell("ip netns del " + Name);
  }
  bool IsOk() const { return Ok; }

  int Ip(const std::string& args) const { return Shell("ip -n " + Name + " " + args); }
  std::string IpOutput(const std::string& args) const { return Output("ip -n " + Name + " " + args); }

  void Run(const std::function<void()>& f) const {
    std::thread t([&] {
      if (!Enter()) std::abort();
      f();
    });
    t.join();
  }

  // Joins the namespace in the calling thread (Run's thread, or a forked child).
  bool Enter() const {
    int fd = open(("/run/netns/" + Name).c_str(), O_RDONLY | O_CLOEXEC);
    bool ok = fd >= 0 && setns(fd, CLONE_NEWNET) == 0;
    if (fd >= 0) close(fd);
    return ok;
  }

  static int Shell(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }
  static std::string Output(const std::string& cmd) {
    std::string out;
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return out;
    char buf[512];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    return out;
  }

  std::string Name;

 private:
  bool Ok = false;
};
