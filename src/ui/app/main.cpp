// vorlink: the wizard. The first page's show creates the application manager (settings,
// catalogue, log); at exit the manager saves and goes before the log writer.

#include <QApplication>

#include "manager/AppManager.h"
#include "ui/wizard/Dialogs.h"
#include "ui/wizard/WizardApp.h"
#include "ui/wizard/fmuMain.h"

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
