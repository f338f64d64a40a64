/*
 * Parses command-line arguments for the commands and opens the application manager for them.
 * TCliArgs removes each argument as it is taken, so a command takes its options and flags first,
 * then its positional arguments, and CheckNoneLeft rejects what remains. OptionsEnd is the index
 * of the first "--", or the argument count without one, and has to shrink with every removal in
 * front of it. Wrong input raises ECliUsage.
 */
#include "cli/CliCommon.h"

#include <cstdio>

#include "cli/CliCommand.h"
#include "manager/AppManager.h"
#include "core/Format.h"
#include "core/IniFile.h"
#include "core/LogFile.h"

// The registrars run during static initialisation, in no fixed order between source files; a local
// static exists from the first call, whichever registrar makes it.
std::vector<TCliCommand>& CliCommands() {
  static std::vector<TCliCommand> commands;
  return commands;
}

namespace {

// A bare "--" and a single-dash text such as "-5" are not options, so a negative number can be a
// positional argument.
bool IsOption(const std::string& arg) { return arg.size() > 2 && arg.compare(0, 2, "--") == 0; }

}  // namespace

TCliArgs::TCliArgs(std::vector<std::string> args) : Args(std::move(args)) {
  OptionsEnd = Args.size();
  for (size_t i = 0; i < Args.size(); ++i)
    if (Args[i] == "--") {
      OptionsEnd = i;
      break;
    }
}

// Accepts "--log a.txt" and "--log=a.txt"; the '=' test keeps "--logs" from matching "--log". Only
// the first occurrence is taken, so a repeated option is left for CheckNoneLeft to report. In the
// separate form the value must stand before "--".
bool TCliArgs::TakeOption(const std::string& name, std::string& value) {
  for (size_t i = 0; i < OptionsEnd; ++i) {
    const std::string& arg = Args[i];
    const bool separate = arg == name;
    if (!separate && !(arg.size() > name.size() && arg.compare(0, name.size(), name) == 0 && arg[name.size()] == '='))
      continue;
    // An empty value is a script's unset variable, never a choice: "--folder ''" would
    // read the images from the root folder, "--settings ''" change the wizard's own file.
    if ((separate && i + 1 >= OptionsEnd) || (separate ? Args[i + 1] : arg.substr(name.size() + 1)).empty())
      throw ECliUsage(Format("option %s needs a value", name.c_str()));
    // Copied before the erase, after which arg no longer refers to this option.
    value = separate ? Args[i + 1] : arg.substr(name.size() + 1);
    const size_t taken = separate ? 2 : 1;
    Args.erase(Args.begin() + static_cast<std::ptrdiff_t>(i), Args.begin() + static_cast<std::ptrdiff_t>(i + taken));
    // For "--log a.txt -- b" the marker moves from 2 to 0 and still points at "--".
    OptionsEnd -= taken;
    return true;
  }
  return false;
}

// The default is returned as it is, without a check against min and max.
int32_t TCliArgs::TakeIntOption(const std::string& name, int32_t defaultValue, int32_t min, int32_t max) {
  std::string value;
  if (!TakeOption(name, value)) return defaultValue;
  return ParseCliInteger(value, name, min, max);
}

// Only the exact text matches: a flag written with "=1" stays behind and is reported as an unknown
// option.
bool TCliArgs::TakeFlag(const std::string& name) {
  for (size_t i = 0; i < OptionsEnd; ++i)
    if (Args[i] == name) {
      Args.erase(Args.begin() + static_cast<std::ptrdiff_t>(i));
      OptionsEnd -= 1;
      return true;
    }
  return false;
}

bool TCliArgs::HasArgument() const {
  for (size_t i = 0; i < Args.size(); ++i)
    if (i != OptionsEnd && (i > OptionsEnd || !IsOption(Args[i]))) return true;
  return false;
}

// Options still present are skipped but their values are not: with "--log a.txt" untaken, "a.txt"
// would be returned. Hence options go first, before HasArgument too. Behind "--" even a text
// starting with dashes is an argument.
std::string TCliArgs::TakeArgument(const std::string& what) {
  for (size_t i = 0; i < Args.size(); ++i) {
    if (i == OptionsEnd || (i < OptionsEnd && IsOption(Args[i]))) continue;
    std::string value = Args[i];
    Args.erase(Args.begin() + static_cast<std::ptrdiff_t>(i));
    // A removal behind the marker does not move it.
    if (i < OptionsEnd) OptionsEnd -= 1;
    return value;
  }
  throw ECliUsage(Format("missing %s", what.c_str()));
}

void TCliArgs::CheckNoneLeft() const {
  for (size_t i = 0; i < Args.size(); ++i) {
    if (i == OptionsEnd) continue;
    if (i < OptionsEnd && IsOption(Args[i]))
      throw ECliUsage(Format("unknown option %s", Args[i].c_str()));
    throw ECliUsage(Format("unexpected argument '%s'", Args[i].c_str()));
  }
}

int32_t ParseCliInteger(const std::string& text, const std::string& what, int32_t min, int32_t max) {
  int32_t value = 0;
  const bool parsed = TryParseIniInteger(text, value);
  if (!parsed && !IsIniIntegerOfAnySize(text))
    throw ECliUsage(Format("%s: '%s' is not an integer", what.c_str(), text.c_str()));
  // A number past 32 bits is out of any range: said so, not that it is none.
  const std::string shown = parsed ? std::to_string(value) : text;
  // A number too big to parse has no value to compare, so its sign tells which side it missed.
  const bool below = parsed ? value < min : text[0] == '-';
  // A max of INT32_MAX means no real upper limit, so the message names only the bound that was
  // missed. With a max of 255, "300" falls through to the range message below.
  if (max == INT32_MAX && below)
    throw ECliUsage(Format("%s: %s is too small, it must be at least %d", what.c_str(), shown.c_str(), min));
  if (max == INT32_MAX && !parsed)
    throw ECliUsage(Format("%s: %s is too large, it must be at most %d", what.c_str(), shown.c_str(), max));
  if (!parsed || value < min || value > max)
    throw ECliUsage(Format("%s: %s is out of range %d..%d", what.c_str(), shown.c_str(), min, max));
  return value;
}

// Keeps the order given: "3,5-7" yields 3, 5, 6, 7, while "3,2-4" raises because COM3 comes twice.
std::vector<int32_t> ParseCliPortList(const std::string& text, const std::string& option) {
  std::vector<int32_t> ports;
  auto add = [&](int32_t port) {
    for (int32_t p : ports)
      if (p == port) throw ECliUsage(Format("%s: COM%d is given twice", option.c_str(), port));
    ports.push_back(port);
  };
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    // The search starts at the second character, so a leading minus is not taken for a range: "-3"
    // goes whole to ParseCliInteger and is rejected.
    const size_t dash = item.find('-', 1);
    if (dash == std::string::npos) {
      add(ParseCliInteger(item, option, 1, 255));
    } else {
      const int32_t first = ParseCliInteger(item.substr(0, dash), option, 1, 255);
      const int32_t last = ParseCliInteger(item.substr(dash + 1), option, 1, 255);
      if (last < first) throw ECliUsage(Format("%s: the range %s runs backwards", option.c_str(), item.c_str()));
      for (int32_t port = first; port <= last; ++port) add(port);
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return ports;
}

const char* const kCliCommonOptionsUsage =
    "  --settings FILE  use FILE instead of the wizard's settings file (vorlink.ini)\n"
    "  --log FILE       log to FILE for this run, whatever the settings say\n";

// An option not given leaves its name empty, which cannot be confused with a given one, as
// TakeOption refuses empty values.
TCliCommonOptions TakeCommonOptions(TCliArgs& args) {
  TCliCommonOptions options;
  args.TakeOption("--settings", options.SettingsFile);
  args.TakeOption("--log", options.LogFile);
  return options;
}

// A log that cannot be opened costs only a warning on stderr; the command still runs.
TAppManager& OpenAppManager(const TCliCommonOptions& options) {
  TAppManagerOptions managerOptions;
  managerOptions.SettingsFileName = options.SettingsFile;
  managerOptions.LogFileName = options.LogFile;
  TAppManager& manager = CreateAppManager(managerOptions);
  // The banner has opened it, when it can be: a log asked for by name is not dropped unsaid.
  if (!options.LogFile.empty() && !GetLogFile().IsOpen())
    std::fprintf(stderr, "vorlink-cli: warning: the log %s cannot be written; this run is not logged\n",
                 options.LogFile.c_str());
  // As the wizard's first page does: the image folders come in before anything uses them.
  manager.LoadDevices();
  return manager;
}

void CloseAppManager() { FreeAppManager(); }
