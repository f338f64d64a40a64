#include "platform/Console.h"

#include <csignal>
#include <unistd.h>

#include <atomic>
#include <iterator>

namespace platform {
namespace {

std::atomic<TStopHandler> gHandler{nullptr};
// A terminal that goes away (SIGHUP) stops a run as Ctrl-C does, rather than ending the
// process in the middle of a write.
const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction gOld[std::size(kStopSignals)];

void OnSignal(int) {
  if (TStopHandler handler = gHandler.load()) handler();
}

}  // namespace

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

TStopHandler SetStopHandler(TStopHandler handler) {
  TStopHandler previous = gHandler.exchange(handler);
  if (handler && !previous) {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // The stop is taken by the program's own loops; a system call the signal lands in goes
    // on instead of failing with EINTR somewhere that does not expect it.
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kStopSignals); ++i) sigaction(kStopSignals[i], &action, &gOld[i]);
  } else if (!handler && previous) {
    for (size_t i = 0; i < std::size(kStopSignals); ++i) sigaction(kStopSignals[i], &gOld[i], nullptr);
  }
  return previous;
}

bool StdoutIsAnsiTerminal() { return isatty(STDOUT_FILENO) != 0; }

void UseUtf8Console() {}

}  // namespace platform
