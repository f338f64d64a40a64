// vorlink-cli settings: the wizard's settings as the program loads them, in the settings
// file's own form; the defaults button of the settings dialog; one setting changed; the
// files in use.
#include <cstdio>

#include "cli/CliCommand.h"
#include "cli/CliOutput.h"
#include "cli/CliCommon.h"
#include "manager/AppManager.h"
#include "core/Format.h"
#include "core/LogFile.h"
#include "core/ProgramPaths.h"
#include "core/RunJournal.h"

namespace {

// Prints the settings or the paths in use, and changes settings on request. RunSettings settles
// the action and the key before it opens the manager, so a mistyped command ends without loading
// anything. Then one of four branches runs; the two that change something go through SaveOrRaise
// before they print, so values shown after a change have been saved.
void PrintSettings(TAppParams& params) {
  const char* section = nullptr;
  for (const TParamKey& key : AppParamKeys()) {
    // A header is printed whenever the section differs from the previous key's, so the key table
    // must keep the keys of a section together or its header would appear twice. The null test
    // comes first because a std::string cannot be built from a null pointer.
    if (!section || std::string(section) != key.Section) {
      if (section) std::printf("\n");
      section = key.Section;
      std::printf("[%s]\n", section);
    }
    std::printf("%s=%s\n", key.Name, params.GetText(key).c_str());
  }
}

void PrintPaths(TAppManager& manager) {
  std::printf("settings: %s\n", manager.Params.GetIniFileName().c_str());
  std::string catalogue = manager.GetDevicesFileName();
  std::string read = GetDevicesFileToRead();
  // The names differ while the catalogue is still read from another place than the one it will be
  // saved to; both are shown then.
  if (read != catalogue)
    std::printf("catalogue: %s (read from %s until then)\n", catalogue.c_str(), read.c_str());
  else
    std::printf("catalogue: %s\n", catalogue.c_str());
  TLogFile& log = GetLogFile();
  // Name and switch are independent, so a log without a file that is also disabled prints "(none)
  // (logging is off)".
  std::printf("log: %s%s\n", log.GetFileName().empty() ? "(none)" : log.GetFileName().c_str(),
              log.GetEnabled() ? "" : " (logging is off)");
  std::printf("journal: %s\n", JournalFileBeside(manager.Params.GetIniFileName()).c_str());
}

void SaveOrRaise(TAppParams& params) {
  std::string error;
  // Save reports failure by its return value; throwing here keeps the callers from going on to
  // print values that did not reach the file.
  if (!params.Save(&error))
    throw Exception(Format("could not save the settings to %s: %s", params.GetIniFileName().c_str(),
                           error.c_str()));
}

int RunSettings(const std::vector<std::string>& argv) {
  TCliArgs args(argv);
  TCliCommonOptions options = TakeCommonOptions(args);
  bool paths = args.TakeFlag("--path");
  // Without an argument the action stays empty, which selects the plain listing below.
  std::string action = args.HasArgument() ? args.TakeArgument("action") : "";
  std::string keyName, value;
  // Only set takes two more arguments; anything after defaults is left over for CheckNoneLeft.
  if (action == "set") {
    keyName = args.TakeArgument("setting name (KEY)");
    value = args.TakeArgument("value (VALUE)");
  } else if (!action.empty() && action != "defaults") {
    throw ECliUsage(Format("unknown action '%s' (expected 'defaults' or 'set')", action.c_str()));
  }
  args.CheckNoneLeft();
  if (paths && !action.empty()) throw ECliUsage("--path takes no action");

  // Stays null except for set. The last branch below dereferences it, which holds because every
  // other non-empty action than defaults has been refused by then.
  const TParamKey* key = nullptr;
  if (action == "set") {
    key = FindAppParamKey(keyName);
    if (!key)
      throw ECliUsage(Format("unknown setting '%s' ('vorlink-cli settings' lists them)", keyName.c_str()));
  }

  TAppManager& manager = OpenAppManager(options);
  TAppParams& params = manager.Params;
  if (paths) {
    PrintPaths(manager);
  } else if (action.empty()) {
    PrintSettings(params);
  } else if (action == "defaults") {
    params.SetDefaultSysParams();
    SaveOrRaise(params);
    PrintSettings(params);
  } else {
    params.SetText(*key, value);
    SaveOrRaise(params);
    // Name and value are read back from the key table and the parameters, so the line shows what
    // the program now holds and not what was typed.
    std::printf("%s=%s\n", key->Name, params.GetText(*key).c_str());
  }
  return kExitSuccess;
}

}  // namespace

// Neighbouring literals merge into one before the + applies; the std::string around the shared
// part is needed because two character pointers cannot be added.
VORLINK_CLI_COMMAND(
    "settings", "print or change the wizard's settings",
    "Usage: vorlink-cli settings [options]\n"
    "       vorlink-cli settings defaults [options]\n"
    "       vorlink-cli settings set KEY VALUE [options]\n"
    "       vorlink-cli settings --path [options]\n"
    "\n"
    "Without an action, prints every setting as the program loads it, in the settings\n"
    "file's form: [AppParams] and [SysParams] with Key=Value lines, Booleans as 1 and 0.\n"
    "'defaults' sets the SysParams values to their defaults (LogFileName is kept) and saves,\n"
    "as the settings dialog's defaults button followed by OK does.\n"
    "'set' changes one setting and saves. KEY is an INI key (case does not matter);\n"
    "integers are decimal or 0x-hexadecimal, Booleans 0 or 1. A key takes only what the\n"
    "wizard could store there: IPAddress and SubnetMask four numbers 0..255 with dots,\n"
    "JBaudrate and PwrBaudRate one of 2400 4800 9600 19200 38400 57600 115200, the\n"
    "ports 1..32, DeviceID 1..10, TaskType 0..2, the settings dialog's ranges; anything\n"
    "else is refused with what the key allows.\n"
    "'--path' prints the files in use: the settings file, the device catalogue\n"
    "(POSDevices.ini), the log file and the run journal (vorlink-journal.csv).\n"
    "\n"
    "Where the files live: in the folder VORLINK_HOME names, when set; else beside the\n"
    "program when that folder is writable and the program is not an installed one; else\n"
    "on Linux in $XDG_CONFIG_HOME/vorlink (default ~/.config/vorlink), with the log in\n"
    "$XDG_STATE_HOME/vorlink (default ~/.local/state/vorlink). An installed program's\n"
    "catalogue of defaults (<prefix>/share/vorlink/POSDevices.ini) is read until the\n"
    "user's folder holds one, and copied there on the first save.\n"
    "\n"
    "Options:\n" +
        std::string(kCliCommonOptionsUsage),
    RunSettings);
