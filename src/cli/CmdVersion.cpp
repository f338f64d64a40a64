// vorlink-cli version: the program's version, as the wizard's caption shows it.
#include <cstdio>

#include "cli/CliCommand.h"
#include "cli/CliOutput.h"
#include "cli/CliCommon.h"
#include "core/VersionInfo.h"

namespace {

int RunVersion(const std::vector<std::string>& argv) {
  TCliArgs args(argv);
  args.CheckNoneLeft();
  std::printf("Vorlink v%s\n", GetFileVersionText().c_str());
  return kExitSuccess;
}

}  // namespace

VORLINK_CLI_COMMAND("version", "print the program's version",
                    "Usage: vorlink-cli version\n"
                    "Prints \"Vorlink v\" and the version (major.minor.release.build).\n",
                    RunVersion);
