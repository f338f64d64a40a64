#pragma once
// What the vorlink-cli commands share: taking their arguments apart, the options every
// command over the wizard's configuration accepts, and the application manager's life.
//
// Texts for the user of the command line (usage, option errors) are English; the
// program's own texts (settings, log, device errors) stay as the program has them.

#include <cstdint>
#include <string>
#include <vector>

#include "core/Exceptions.h"

class TAppManager;

// A mistake in the command line: main prints the message and a pointer to --help, exit 2.
class ECliUsage : public Exception {
 public:
  using Exception::Exception;
};

// The arguments after the command name. Options are "--name VALUE" or "--name=VALUE"
// anywhere; everything else is a positional argument; "--" ends the options.
class TCliArgs {
 public:
  explicit TCliArgs(std::vector<std::string> args);

  // False when the option is absent; raises ECliUsage when it has no value or an empty one.
  bool TakeOption(const std::string& name, std::string& value);
  // An integer option within [min, max]; defaultValue when absent.
  int32_t TakeIntOption(const std::string& name, int32_t defaultValue, int32_t min, int32_t max);
  // A switch without a value.
  bool TakeFlag(const std::string& name);

  bool HasArgument() const;
  // The next positional argument; raises ECliUsage saying that `what` is missing.
  std::string TakeArgument(const std::string& what);
  // Raises ECliUsage for whatever no one took (an unknown option, a surplus argument).
  void CheckNoneLeft() const;

 private:
  std::vector<std::string> Args;
  size_t OptionsEnd;  // index of "--", or Args.size()
};

// Decimal or 0x-hexadecimal within [min, max]; `what` names the value in the error.
int32_t ParseCliInteger(const std::string& text, const std::string& what, int32_t min, int32_t max);

// COM port numbers: "5", "11,12,13", "11-14" or a mix ("3,7-9"), in the order given; a port
// given twice is refused. `option` names the option in the errors.
std::vector<int32_t> ParseCliPortList(const std::string& text, const std::string& option);

// --settings FILE: another settings file instead of the wizard's vorlink.ini.
// --log FILE: log to FILE for this run whatever the settings say (they stay unchanged).
struct TCliCommonOptions {
  std::string SettingsFile;
  std::string LogFile;
};
TCliCommonOptions TakeCommonOptions(TCliArgs& args);
// The option lines for the Usage texts of the commands that take them.
extern const char* const kCliCommonOptionsUsage;

// The application manager, created as the wizard creates it (settings loaded and applied,
// banner in the log when logging is on). A command opens it once.
TAppManager& OpenAppManager(const TCliCommonOptions& options);
// Saves the settings and POSDevices.ini and frees the manager, before the log writer goes.
// main calls it at exit; it raises when either cannot be written (main warns, the exit
// code stays the command's).
void CloseAppManager();
