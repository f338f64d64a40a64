/*
 * Turns a Linux machine's serial devices into numbered COM ports. A folder named by the
 * kComDirVariable environment variable takes precedence: its COMn entries carry their own numbers,
 * and the system's devices are not looked at. Without it, names come from sysfs, their nodes are
 * checked under /dev, and numbers are given by position. Nothing is cached, so a listing or a
 * lookup reads the folders afresh.
 */
#include "platform/ComPortMap.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Platform.h"

namespace platform {
namespace {

// Whole unsigned decimal after prefix, without leading zeros or sign; -1 otherwise.
int32_t NumberAfter(const std::string& name, const std::string& prefix, bool allowZero) {
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return -1;
  std::string digits = name.substr(prefix.size());
  // At most six digits keep the value well inside int32_t, so atoi cannot overflow.
  if (digits.size() > 6) return -1;
  for (char c : digits)
    if (c < '0' || c > '9') return -1;
  // One number has one spelling: COM01 is refused, so it cannot stand beside COM1 as a second port
  // 1.
  if (digits.size() > 1 && digits[0] == '0') return -1;
  int32_t n = std::atoi(digits.c_str());
  if (n == 0 && !allowZero) return -1;
  return n;
}

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) names.emplace_back(e->d_name);
  closedir(d);
  return names;
}

// stat follows symbolic links, so a link to a tty node counts and a dangling link does not.
bool IsCharDevice(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

// The serial core gives ttyS nodes for every possible UART slot; only those whose
// type is known have hardware behind them.
bool HasUart(const std::string& sysClassTty, const std::string& devPath,
             const std::string& name) {
  std::string typeFile = sysClassTty + "/" + name + "/type";
  if (FileExists(typeFile)) {
    try {
      return std::atoi(ReadWholeFile(typeFile).c_str()) != PORT_UNKNOWN;
    } catch (...) {
      return false;
    }
  }
  // Without a type file the driver is asked. O_NONBLOCK keeps the open from waiting for carrier,
  // O_NOCTTY from making the line our controlling terminal.
  int fd = open(devPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  serial_struct info{};
  bool known = ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
  close(fd);
  return known;
}

}  // namespace

std::vector<TComPortEntry> ListComDir(const std::string& dir) {
  std::vector<TComPortEntry> ports;
  for (const std::string& name : Entries(dir)) {
    int32_t n = NumberAfter(name, "COM", false);
    std::string path = dir + "/" + name;
    if (n > 0 && IsCharDevice(path)) ports.push_back({n, path});
  }
  std::sort(ports.begin(), ports.end(),
            [](const TComPortEntry& a, const TComPortEntry& b) { return a.Number < b.Number; });
  return ports;
}

// Numbers run on across the three groups: ttyS0, ttyS4 and ttyUSB0 become 1, 2 and 3. Being
// positions, they shift when an earlier device appears or leaves.
std::vector<TComPortEntry> ListSystemComPorts(const std::string& sysClassTty,
                                              const std::string& devDir) {
  std::vector<TComPortEntry> ports;
  std::vector<std::string> names = Entries(sysClassTty);
  for (const char* prefix : {"ttyS", "ttyUSB", "ttyACM"}) {
    std::vector<std::pair<int32_t, std::string>> group;
    for (const std::string& name : names) {
      int32_t n = NumberAfter(name, prefix, true);
      if (n < 0) continue;
      std::string path = devDir + "/" + name;
      if (!IsCharDevice(path)) continue;
      if (std::string(prefix) == "ttyS" && !HasUart(sysClassTty, path, name)) continue;
      group.emplace_back(n, path);
    }
    std::sort(group.begin(), group.end());
    for (auto& [n, path] : group)
      ports.push_back({static_cast<int32_t>(ports.size()) + 1, std::move(path)});
  }
  return ports;
}

std::vector<TComPortEntry> ListComPorts() {
  std::string dir = GetEnv(kComDirVariable);
  if (!dir.empty()) return ListComDir(dir);
  return ListSystemComPorts("/sys/class/tty", "/dev");
}

// With a COM folder the path is only composed, not checked for existence; otherwise an unknown
// number gives an empty string.
std::string ComPortPath(int32_t number) {
  std::string dir = GetEnv(kComDirVariable);
  if (!dir.empty()) return dir + "/COM" + std::to_string(number);
  for (const TComPortEntry& e : ListSystemComPorts("/sys/class/tty", "/dev"))
    if (e.Number == number) return e.Path;
  return {};
}

}  // namespace platform
