// vorlink-serial-screenshots OUTDIR: the boot-loader and power-board pages at work, with no
// display. A vorlink-sim terminal (a silent port, a port held by another program, the boot
// ROM in "JTAG MODE" on COM3, the power board on COM6, the line paced at its speed) is
// searched from the boot-loader connection page and written through the power-board pages;
// the window is saved after the search, and on the load page half-way and at the end.
// Settings, catalogue and images live in a temporary folder. Exit 0 only when the search
// found the boot ROM and the write succeeded.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <cstdio>
#include <stdexcept>

#include "comm/fmuSerialConnection.h"
#include "core/AppManager.h"
#include "power/untPwrLoader.h"
#include "support/SimProcess.h"
#include "wizard/Dialogs.h"
#include "wizard/PageController.h"
#include "wizard/WizardApp.h"
#include "wizard/fmuMain.h"

namespace {

void Fail(const std::string& what) { throw std::runtime_error(what); }

class TShots {
 public:
  TShots(TfmMain& main, QString out) : Main(main), Out(std::move(out)) {}

  TPage* Page() const { return Main.GetController()->CurrentPage; }
  void Click(QWidget* scope, const char* name) {
    auto* button = scope->findChild<QPushButton*>(QLatin1String(name));
    if (!button || !button->isEnabled()) Fail(std::string(name) + " is not there to press");
    button->click();
  }
  void Next(const char* expected) {
    Click(&Main, "btnNext");
    if (qstrcmp(Page()->metaObject()->className(), expected) != 0)
      Fail(std::string("expected page ") + expected + ", got " + Page()->metaObject()->className());
  }
  void WaitUntil(const std::function<bool()>& done, int timeoutMs, const char* what) {
    if (!QTest::qWaitFor(done, timeoutMs)) Fail(std::string("timed out: ") + what);
  }
  void Save(const char* name) {
    QCoreApplication::processEvents();
    const QString file = QDir(Out).filePath(QLatin1String(name));
    if (!Main.grab().save(file)) Fail("cannot write " + file.toStdString());
    std::printf("%s\n", qPrintable(file));
  }

 private:
  TfmMain& Main;
  QString Out;
};

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vorlink-serial-screenshots OUTDIR\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir home;
  if (!home.isValid()) return 1;
  qputenv("VORLINK_HOME", QFile::encodeName(home.path()));

  int result = 1;
  try {
    SimProcess sim({"--silent", "1", "--held", "2", "--jtag", "3", "--power", "6", "--pace"});
    sim.ExportComDir();
    const std::string images = sim.TempFile("Kelvo-C7");
    std::string output;
    if (SimProcess::RunToExit({"make-images", "--model", "7", "--folder", images}, &output) != 0)
      Fail("make-images: " + output);

    QApplication app(argc, argv);
    InitWizardApplication(app);
    ConnectMainThreadQueue();
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);

    TAppManager& manager = GetAppManager();
    manager.LoadDevices();
    manager.Devices.FindByID(7)->ImageFolder = images;
    TAppParamsRec& params = manager.Params.AppParams;
    params.DeviceID = 7;
    params.TaskType = 0;
    params.JStopOnFirstFound = false;  // every row shows how its port ended
    manager.Params.SysParams.JSearchTimeout = 200;
    manager.Params.SysParams.MaxRepeatCount = 1;

    {
      TfmMain main;
      TShots shots(main, out);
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
      QTest::qWait(600);  // the page's own tick shows it
      shots.Save("serial-power-load-running.png");
      shots.WaitUntil([&] { return !loader.IsBusy(); }, 60000, "the end of the write");
      QTest::qWait(100);
      shots.Save("serial-power-load-done.png");
      if (!loader.TaskState.GetSuccess()) Fail("write: " + loader.TaskState.GetMessage());
      result = 0;
    }
    DisconnectMainThreadQueue();
    FreeAppManager();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vorlink-serial-screenshots: %s\n", e.what());
    result = 1;
  }
  return result;
}
