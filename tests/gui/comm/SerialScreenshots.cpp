// vorlink-serial-screenshots OUTDIR: the boot-loader and power-board pages at work, with no
// display. A vorlink-sim terminal (a silent port, a port held by another program, the boot
// ROM in "JTAG MODE" on COM3, the power board on COM6, the line paced at its speed) is
// searched from the boot-loader connection page and written through the power-board pages;
// the window is saved after the search, and on the load page half-way (with the rate and
// the time left) and at the end.
// Settings, catalogue and images live in a temporary folder. Exit 0 only when the search
// found the boot ROM and the write succeeded.

#include <QLabel>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>

#include "ui/comm/fmuSerialConnection.h"
#include "manager/AppManager.h"
#include "power/untPwrLoader.h"
#include "support/WizardShots.h"
#include "ui/wizard/fmuMain.h"

using shots::Fail;

int main(int argc, char* argv[]) {
  return shots::ShotsMain(
      argc, argv, "vorlink-serial-screenshots", {"--silent", "1", "--held", "2", "--jtag", "3", "--power", "6", "--pace"},
      [](shots::TShotsRun& run) {
        TAppManager& manager = run.Manager;
        TAppParamsRec& params = manager.Params.AppParams;
        params.DeviceID = 7;
        params.TaskType = 0;
        params.JStopOnFirstFound = false;  // every row shows how its port ended
        manager.Params.SysParams.JSearchTimeout = 200;
        manager.Params.SysParams.MaxRepeatCount = 1;

        TfmMain main;
        shots::TWizardShots shots(main, run.Out);
        shots.Next("TfmSelectTask");
        shots.Next("TfmJTAGConnection");
        auto* connection = static_cast<TfmSerialConnection*>(shots.Page());
        // COM6 is the power board: not the boot loader's to search.
        auto* list = connection->findChild<QTreeWidget*>(QStringLiteral("lvDevice"));
        for (int i = 0; i < list->topLevelItemCount(); ++i)
          if (list->topLevelItem(i)->text(0) == QLatin1String("COM6")) list->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
        shots.Click(connection, "btnFindDevice");
        shots.WaitUntil([&] { return !connection->IsSearching(); }, 30000, "search");
        if (manager.Params.AppParams.JPortNumber != 3) Fail("the search did not choose COM3");
        shots.Save("serial-connection-search.png");

        // The power board: back to the task page and on through its pages.
        params.PwrPortNumber = 6;
        shots.Click(&main, "btnPrev");
        auto* power = shots.Page()->findChild<QRadioButton*>(QStringLiteral("rbPwr"));
        if (!power) Fail("no power-board task on the task page");
        power->click();
        shots.Next("TfmPwrConnection");
        shots.Next("TfmPwrConfirm");
        shots.Next("TfmPwrLoad");
        TPwrLoader& loader = GetPwrLoader();
        shots.WaitUntil([&] { return loader.TaskState.GetPercent() >= 40; }, 30000, "half of the write");
        // The page's own tick shows it, with the rate and the time left.
        auto* rate = shots.Page()->findChild<QLabel*>(QStringLiteral("lblRate"));
        shots.WaitUntil([&] { return rate && rate->text().contains(QString::fromUtf8("осталось")); }, 10000,
                        "the rate and the time left");
        shots.Save("serial-power-load-running.png");
        shots.WaitUntil([&] { return !loader.IsBusy(); }, 60000, "the end of the write");
        QTest::qWait(100);
        shots.Save("serial-power-load-done.png");
        if (!loader.TaskState.GetSuccess()) Fail("write: " + loader.TaskState.GetMessage());
      });
}
