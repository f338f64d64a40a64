#pragma once
// vorlink-cli's command table. Each command lives in a file of its own (Cmd*.cpp) and
// registers itself with VORLINK_CLI_COMMAND; main.cpp dispatches on the first argument.

#include <functional>
#include <string>
#include <vector>

struct TCliCommand {
  std::string Name;
  std::string Summary;  // one line for the command list
  std::string Usage;    // the full --help text
  // Arguments after the command name; returns the exit code. Errors are exceptions:
  // main prints their message on stderr and exits 1.
  std::function<int(const std::vector<std::string>& args)> Run;
};

std::vector<TCliCommand>& CliCommands();

struct TCliRegistrar {
  explicit TCliRegistrar(TCliCommand command) { CliCommands().push_back(std::move(command)); }
};

#define VORLINK_CLI_CONCAT2(a, b) a##b
#define VORLINK_CLI_CONCAT(a, b) VORLINK_CLI_CONCAT2(a, b)
#define VORLINK_CLI_COMMAND(...) \
  static TCliRegistrar VORLINK_CLI_CONCAT(cliRegistrar_, __LINE__)(TCliCommand{__VA_ARGS__})
