/*
 * Sets up one screenshot run and drives the wizard window through it. ShotsMain fixes the
 * environment, starts the simulator, has it make the images, and only then builds the application
 * and the manager that run receives. TWizardShots finds buttons by object name, presses them and
 * grabs the window. Fail throws, and the single catch in ShotsMain turns that into the exit code,
 * so no step reports errors by return value.
 */
#include "support/WizardShots.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <stdexcept>

#include "manager/AppManager.h"
#include "support/SimProcess.h"
#include "ui/wizard/PageController.h"
#include "ui/wizard/WizardApp.h"
#include "ui/wizard/fmuMain.h"

namespace shots {

void Fail(const std::string& what) { throw std::runtime_error(what); }

TPage* TWizardShots::Page() const { return Main.GetController()->CurrentPage; }

QString TWizardShots::PageName() const {
  TPage* page = Page();
  return page ? QString::fromLatin1(page->metaObject()->className()) : QString();
}

void TWizardShots::Click(QWidget* scope, const char* name) {
  auto* button = scope->findChild<QPushButton*>(QLatin1String(name));
  if (!button || !button->isEnabled()) Fail(std::string(name) + " is not there to press");
  button->click();
}

// The page is compared straight after the click, with no events processed in between, so the page
// has to change within the click itself.
void TWizardShots::Next(const char* expected) {
  Click(&Main, "btnNext");
  if (PageName() != QLatin1String(expected))
    Fail(std::string("expected page ") + expected + ", got " + PageName().toStdString());
}

void TWizardShots::WaitUntil(const std::function<bool()>& done, int timeoutMs, const char* what) {
  if (!QTest::qWaitFor(done, timeoutMs)) Fail(std::string("timed out: ") + what);
}

void TWizardShots::WaitNext(int timeoutMs, const char* what) {
  auto* next = Main.findChild<QPushButton*>(QStringLiteral("btnNext"));
  if (!QTest::qWaitFor([next] { return next->isEnabled(); }, timeoutMs))
    Fail(std::string("Next stays disabled: ") + what);
}

void TWizardShots::Save(const char* name) {
  // Handles pending layout and paint events first, so the picture shows the page as it now stands.
  QCoreApplication::processEvents();
  const QString file = QDir(Out).filePath(QLatin1String(name));
  if (!Main.grab().save(file)) Fail("cannot write " + file.toStdString());
  std::printf("%s\n", qPrintable(file));
}

int ShotsMain(int argc, char* argv[], const char* tool, const std::vector<std::string>& simArgs,
              const std::function<void(TShotsRun&)>& run) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTDIR\n", tool);
    return 2;
  }
  // Has to be set before QApplication is constructed, which is when Qt picks its platform plugin.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Declared outside the try block, so the folder outlives the simulator and the application
  // inside it, also when a step throws.
  QTemporaryDir home;
  if (!home.isValid()) return 1;
  qputenv("VORLINK_HOME", QFile::encodeName(home.path()));

  int result = 1;
  try {
    SimProcess sim(simArgs);
    sim.ExportComDir();
    const std::string images = sim.TempFile("Kelvo-C7");
    std::string output;
    if (SimProcess::MakeImages(images, &output) != 0)
      Fail("make-images: " + output);

    QApplication app(argc, argv);
    InitWizardApplication(app);
    ConnectMainThreadQueue();
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);

    TAppManager& manager = GetAppManager();
    manager.LoadDevices();
    manager.Devices.FindByID(7)->ImageFolder = images;

    TShotsRun shotsRun{sim, images, out, manager};
    run(shotsRun);
    result = 0;
    DisconnectMainThreadQueue();
    FreeAppManager();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", tool, e.what());
    result = 1;
  }
  return result;
}

}  // namespace shots
