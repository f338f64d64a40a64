// vorlink: the wizard. The first page's show creates the application manager (settings,
// catalogue, log); at exit the manager saves and goes before the log writer.

#include <QApplication>

#include <cstdio>
#include <cstring>

#include "core/VersionInfo.h"
#include "manager/AppManager.h"
#include "ui/wizard/Dialogs.h"
#include "ui/wizard/WizardApp.h"
#include "ui/wizard/fmuMain.h"

namespace {

const char* const kUsage =
    "Usage: vorlink [Qt options]\n"
    "  or:  vorlink --help | --version\n"
    "\n"
    "The wizard that updates Windows CE point-of-sale terminals, one page at a time: the\n"
    "Windows CE image over the boot loader's serial menu and the network (BOOTME, TFTP),\n"
    "the boot loader and the power board's firmware over the serial command protocol.\n"
    "Its texts are Russian. vorlink-cli runs the same tasks from the command line, with\n"
    "the same settings.\n"
    "\n"
    "Options:\n"
    "  -h, --help     print this help and exit\n"
    "  --version      print the version and exit\n"
    "\n"
    "Qt's own options (-platform NAME, -style NAME, ...) are taken as in every Qt program.\n"
    "The settings (vorlink.ini), the device catalogue (POSDevices.ini) and the log file are\n"
    "the ones 'vorlink-cli settings --path' prints.\n";

// Answered before the GUI exists, so they work without a display (help2man runs them).
bool AnswerWithoutGui(int argc, char* argv[], int& code) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      code = 0;
      return true;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("vorlink (Vorlink) %s\n", GetFileVersionText().c_str());
      code = 0;
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char* argv[]) {
  int result = 0;
  if (AnswerWithoutGui(argc, argv, result)) return result;
  {
    QApplication app(argc, argv);
    InitWizardApplication(app);
    ConnectMainThreadQueue();
    {
      TfmMain fmMain;
      result = app.exec();
    }
    DisconnectMainThreadQueue();
    // Saving at exit may fail (POSDevices.ini not writable): say so while a GUI exists.
    GuardedCall([] { FreeAppManager(); });
  }
  return result;
}
