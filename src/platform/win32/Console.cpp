#include "platform/Console.h"

#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <cstdlib>

#include "platform/win32/WinText.h"

namespace platform {
namespace {

std::atomic<TStopHandler> gHandler{nullptr};
std::atomic<bool> gRoutineSet{false};
UINT gOldOutputCP = 0;

BOOL WINAPI OnControl(DWORD event) {
  TStopHandler handler = gHandler.load();
  if (!handler) return FALSE;  // the next routine: the default one ends the process
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      handler();
      // For the close, log-off and shut-down events the system ends the process once the
      // routine returns; the handler has started the stop by then.
      return TRUE;
    default:
      return FALSE;
  }
}

void RestoreOutputCP() {
  if (gOldOutputCP != 0) SetConsoleOutputCP(gOldOutputCP);
}

}  // namespace

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) args.push_back(win32::Narrow(wide[i], wcslen(wide[i])));
  LocalFree(wide);
  return args;
}

TStopHandler SetStopHandler(TStopHandler handler) {
  // The routine stays registered; without a handler it passes every event on.
  if (handler && !gRoutineSet.exchange(true)) SetConsoleCtrlHandler(OnControl, TRUE);
  return gHandler.exchange(handler);
}

bool StdoutIsAnsiTerminal() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (out == INVALID_HANDLE_VALUE || !GetConsoleMode(out, &mode)) return false;
  if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
  // Consoles older than Windows 10 take no control sequences.
  return SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

void UseUtf8Console() {
  UINT current = GetConsoleOutputCP();
  if (current == 0 || current == CP_UTF8 || gOldOutputCP != 0) return;  // no console, or done
  if (!SetConsoleOutputCP(CP_UTF8)) return;
  gOldOutputCP = current;
  std::atexit(RestoreOutputCP);
}

}  // namespace platform
