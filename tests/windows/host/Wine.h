#pragma once
// The host side of the Windows tests: Windows programs run under wine in the cross build's
// prefix (through cmake/wine-run.sh), and the simulator's pseudo-terminals mapped into
// that prefix as COM links. The cross build's ctest hands the paths over:
//   VORLINK_WINE_RUN      cmake/wine-run.sh
//   VORLINK_WINEPREFIX    the prefix
//   VORLINK_WINDOWS_CLI   vorlink-cli.exe
//   VORLINK_WINDOWS_SERIAL_TEST  windows_serial.exe
// One test at a time uses the prefix's COM links (ctest's RESOURCE_LOCK wine_serialcomm).

#include <functional>
#include <string>
#include <utility>
#include <vector>

class SimProcess;

namespace wine {

// The variable's value, or empty.
std::string Env(const char* name);
// True when the cross build's ctest started the test (the variables above are set).
bool Available();

// A Unix path as the Windows program sees it (the root is drive Z:).
std::string WindowsPath(const std::string& unixPath);

struct TRun {
  int Code = -1;
  std::string Out, Err;
  std::vector<std::string> Lines;  // of Out, without line ends
  std::string LastLine;
};

// Runs a Windows program under wine with extra environment variables; during(pid) runs
// while it goes (it may signal it). Waits at most timeoutMs, then kills it.
TRun Run(const std::string& program, const std::vector<std::string>& args,
         const std::vector<std::pair<std::string, std::string>>& env,
         const std::function<void(int pid)>& during = nullptr, int timeoutMs = 120000);

// While it lives, COM n of the prefix leads to the simulator's port n, for each n given,
// and no other COM port exists there; listed ports also get a SERIALCOMM value, so
// GetComPortList shows them. The destructor takes them out again.
class TComLinks {
 public:
  TComLinks(const SimProcess& sim, std::vector<int> ports, bool listed = false);
  ~TComLinks();
  TComLinks(const TComLinks&) = delete;
  TComLinks& operator=(const TComLinks&) = delete;

 private:
  std::vector<int> Ports;
  bool Listed;
};

}  // namespace wine
