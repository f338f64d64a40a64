// vorlink-cli settings: the wizard's settings as the program loads them, in the settings
// file's own form; the defaults button of the settings dialog; one setting changed.
#include <cstdio>

#include "cli/CliCommand.h"
#include "cli/CliCommon.h"
#include "manager/AppManager.h"
#include "core/Format.h"

namespace {

void PrintSettings(TAppParams& params) {
  const char* section = nullptr;
  for (const TParamKey& key : AppParamKeys()) {
    if (!section || std::string(section) != key.Section) {
      if (section) std::printf("\n");
      section = key.Section;
      std::printf("[%s]\n", section);
    }
    std::printf("%s=%s\n", key.Name, params.GetText(key).c_str());
  }
}

void SaveOrRaise(TAppParams& params) {
  std::string error;
  if (!params.Save(&error))
    throw Exception(Format("could not save the settings to %s: %s", params.GetIniFileName().c_str(),
                           error.c_str()));
}

int RunSettings(const std::vector<std::string>& argv) {
  TCliArgs args(argv);
  TCliCommonOptions options = TakeCommonOptions(args);
  std::string action = args.HasArgument() ? args.TakeArgument("action") : "";
  std::string keyName, value;
  if (action == "set") {
    keyName = args.TakeArgument("setting name (KEY)");
    value = args.TakeArgument("value (VALUE)");
  } else if (!action.empty() && action != "defaults") {
    throw ECliUsage(Format("unknown action '%s' (expected 'defaults' or 'set')", action.c_str()));
  }
  args.CheckNoneLeft();

  const TParamKey* key = nullptr;
  if (action == "set") {
    key = FindAppParamKey(keyName);
    if (!key)
      throw ECliUsage(Format("unknown setting '%s' ('vorlink-cli settings' lists them)", keyName.c_str()));
  }

  TAppParams& params = OpenAppManager(options).Params;
  if (action.empty()) {
    PrintSettings(params);
  } else if (action == "defaults") {
    params.SetDefaultSysParams();
    SaveOrRaise(params);
    PrintSettings(params);
  } else {
    params.SetText(*key, value);
    SaveOrRaise(params);
    std::printf("%s=%s\n", key->Name, params.GetText(*key).c_str());
  }
  return 0;
}

}  // namespace

VORLINK_CLI_COMMAND(
    "settings", "print or change the wizard's settings",
    "Usage: vorlink-cli settings [options]\n"
    "       vorlink-cli settings defaults [options]\n"
    "       vorlink-cli settings set KEY VALUE [options]\n"
    "\n"
    "Without an action, prints every setting as the program loads it, in the settings\n"
    "file's form: [AppParams] and [SysParams] with Key=Value lines, Booleans as 1 and 0.\n"
    "'defaults' sets the SysParams values to their defaults (LogFileName is kept) and saves,\n"
    "as the settings dialog's defaults button followed by OK does.\n"
    "'set' changes one setting and saves. KEY is an INI key (case does not matter);\n"
    "integers are decimal or 0x-hexadecimal, Booleans 0 or 1.\n"
    "\n"
    "Options:\n" +
        std::string(kCliCommonOptionsUsage),
    RunSettings);
