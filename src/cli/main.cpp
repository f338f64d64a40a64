// vorlink-cli: the headless front end. The first argument names a command of the table
// (CliCommand.h); the command's own file takes the rest apart.
#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "cli/CliCommand.h"
#include "cli/CliCommon.h"
#include "cli/CliOutput.h"
#include "comm/MainThreadQueue.h"
#include "core/ProgramPaths.h"
#include "core/VersionInfo.h"
#include "platform/Console.h"

namespace {

void PrintCommandList(FILE* out) {
  std::vector<const TCliCommand*> commands;
  for (const TCliCommand& command : CliCommands()) commands.push_back(&command);
  std::sort(commands.begin(), commands.end(),
            [](const TCliCommand* a, const TCliCommand* b) { return a->Name < b->Name; });
  size_t width = 0;
  for (const TCliCommand* command : commands) width = std::max(width, command->Name.size());
  std::fprintf(out,
               "Usage: vorlink-cli <command> [arguments]\n"
               "  or:  vorlink-cli <command> --help\n"
               "  or:  vorlink-cli --version\n\n"
               "Updates Windows CE point-of-sale terminals from the command line, as the wizard\n"
               "(vorlink) does, with the wizard's settings.\n\n"
               "Commands:\n");
  for (const TCliCommand* command : commands)
    std::fprintf(out, "  %-*s  %s\n", static_cast<int>(width), command->Name.c_str(),
                 command->Summary.c_str());
}

const TCliCommand* FindCommand(const std::string& name) {
  for (const TCliCommand& command : CliCommands())
    if (command.Name == name) return &command;
  return nullptr;
}

bool AsksForHelp(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--") return false;
    if (arg == "--help" || arg == "-h") return true;
  }
  return false;
}

// An error that ends a command: on stderr, and as the result for a script (--json).
int Failed(const TCliCommand& command, const std::string& message) {
  std::fprintf(stderr, "vorlink-cli %s: %s\n", command.Name.c_str(), message.c_str());
  if (CliJson()) CliFinish(message, false);
  return kExitFailure;
}

int RunCommand(const TCliCommand& command, const std::vector<std::string>& args) {
  try {
    return command.Run(args);
  } catch (const ECliUsage& e) {
    std::fprintf(stderr, "vorlink-cli %s: %s\n(see 'vorlink-cli %s --help')\n", command.Name.c_str(),
                 e.what(), command.Name.c_str());
    return kExitUsage;
  } catch (const std::exception& e) {
    return Failed(command, e.what());
  } catch (...) {
    return Failed(command, "unexpected error");
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The wizard is "vorlink": the command line shares its vorlink.ini and vorlink.log.
  SetSettingsBaseName("vorlink");
  GetMainThreadQueue().SetMainThread(std::this_thread::get_id());
  // Every text is UTF-8; a Windows console shows it only when told to.
  platform::UseUtf8Console();

  const std::vector<std::string> all = platform::CommandLineArguments(argc, argv);
  if (all.size() < 2) {
    PrintCommandList(stdout);
    return kExitUsage;
  }
  std::string name = all[1];
  if (name == "--help" || name == "-h" || name == "help") {
    PrintCommandList(stdout);
    return kExitSuccess;
  }
  if (name == "--version") {
    std::printf("vorlink-cli (Vorlink) %s\n", GetFileVersionText().c_str());
    return kExitSuccess;
  }
  const TCliCommand* command = FindCommand(name);
  if (!command) {
    std::fprintf(stderr, "vorlink-cli: unknown command '%s' (run 'vorlink-cli --help' for the list)\n",
                 name.c_str());
    return kExitUsage;
  }
  std::vector<std::string> args(all.begin() + 2, all.end());
  if (AsksForHelp(args)) {
    std::fputs(command->Usage.c_str(), stdout);
    return kExitSuccess;
  }

  int code = RunCommand(*command, args);
  // The manager goes before the log writer: settings and POSDevices.ini are saved here.
  // The command's own result decides the exit code: a terminal updated is updated, even
  // when the remembered choices could not be written afterwards.
  try {
    CloseAppManager();
  } catch (const std::exception& e) {
    // One line for each file that could not be written.
    const std::string message = e.what();
    for (size_t start = 0; start <= message.size();) {
      const size_t end = std::min(message.find('\n', start), message.size());
      std::fprintf(stderr, "vorlink-cli: warning: %s\n", message.substr(start, end - start).c_str());
      start = end + 1;
    }
  }
  std::fflush(stdout);
  return code;
}
