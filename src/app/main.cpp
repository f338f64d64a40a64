// vorlink: the wizard. The first page's show creates the application manager (settings,
// catalogue, log); at exit the manager saves and goes before the log writer.

#include <QApplication>

#include "core/AppManager.h"
#include "wizard/Dialogs.h"
#include "wizard/WizardApp.h"
#include "wizard/fmuMain.h"

int main(int argc, char* argv[]) {
  int result = 0;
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
