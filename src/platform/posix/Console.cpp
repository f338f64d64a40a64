#include "platform/Console.h"

#include <csignal>
#include <unistd.h>

#include <atomic>

namespace platform {
namespace {

std::atomic<TStopHandler> gHandler{nullptr};
struct sigaction gOldInt, gOldTerm;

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
    sigaction(SIGINT, &action, &gOldInt);
    sigaction(SIGTERM, &action, &gOldTerm);
  } else if (!handler && previous) {
    sigaction(SIGINT, &gOldInt, nullptr);
    sigaction(SIGTERM, &gOldTerm, nullptr);
  }
  return previous;
}

bool StdoutIsAnsiTerminal() { return isatty(STDOUT_FILENO) != 0; }

void UseUtf8Console() {}

}  // namespace platform
