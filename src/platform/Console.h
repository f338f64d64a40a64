#pragma once
// The console a command-line program runs in: Ctrl-C and its kin, whether output goes to
// a terminal, and the output's encoding. One implementation per system; callers never
// #ifdef.

#include <string>
#include <vector>

namespace platform {

// The program's arguments in UTF-8, the program's name first: argv here; on Windows the
// wide command line (argv comes in the ANSI code page, which loses what it cannot show).
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// While a handler is set, Ctrl-C, Ctrl-Break, requests to terminate and a terminal that
// goes away (SIGINT, SIGTERM and SIGHUP here, with system calls restarted; the console's
// control events on Windows) call it instead of ending the process.
// It runs inside a signal handler here and on a thread of the system's on Windows, so it
// may only store to lock-free atomics and signal events. Returns the handler set before
// (nullptr: the system's default), so a scope can put it back.
using TStopHandler = void (*)();
TStopHandler SetStopHandler(TStopHandler handler);

// True when standard output is a terminal that takes ANSI control sequences (on Windows a
// console, which is switched to take them).
bool StdoutIsAnsiTerminal();

// The program writes UTF-8; a Windows console is switched to show it (and switched back at
// exit). Nothing to do elsewhere.
void UseUtf8Console();

}  // namespace platform
