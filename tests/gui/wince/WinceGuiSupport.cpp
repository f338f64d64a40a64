/*
 * Drives the wizard through its Windows CE pages against a simulated terminal. StartSim comes
 * first, because it creates Sim and fills Images; ConfigureWinCE then puts that folder into the
 * parameters, and the navigation helpers, all built on NextUntil, walk the pages. The loader
 * behind GetWinLoader is shared by all tests, so SetUp points it at NetPort and TearDown stops its
 * work.
 */
#include "WinceGuiSupport.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <csignal>
#include <cstdlib>

#include "manager/AppManager.h"
#include "support/LoopbackPort.h"
#include "wince/untWinLoader.h"
#include "ui/wizard/PageController.h"
#include "ui/wizard/fmuMain.h"

void WinPagesTest::SetUp() {
  WizardTest::SetUp();
  NetPort = testsupport::FreeLoopbackUdpPort();
  // A zero port ends SetUp here, so the loader is never given it.
  ASSERT_NE(NetPort, 0);
  TWinLoader& loader = GetWinLoader();
  // StartSim passes the same number as --bootme-port, so NetPort has to be chosen before the
  // simulator starts.
  loader.GetBootMeWaiter().Port = NetPort;
  loader.GetTrivialFTP().LocalPort = NetPort;
}

void WinPagesTest::TearDown() {
  // The loader outlives every test: nothing of this one may run on into the next.
  TWinLoader& loader = GetWinLoader();
  loader.StopLoad();
  loader.StopFormat();
  loader.ClosePort();
  WizardTest::TearDown();
  Sim.reset();
}

void WinPagesTest::StartSim(const std::vector<std::string>& extra) {
  std::vector<std::string> args{"--eboot",      std::to_string(kCom), "--eboot-boot", "signal",      "--bootme-port",
                                std::to_string(NetPort), "--tftp-port", "0",          "--model",     "7",
                                "--boot-delay", "1",     "--llformat-ms", "100",      "--format-ms", "300"};
  args.insert(args.end(), extra.begin(), extra.end());
  Sim = std::make_unique<SimProcess>(args);
  Sim->ExportComDir();
  Images = Sim->TempFile("images");
  std::string out;
  ASSERT_EQ(SimProcess::RunToExit({"make-images", "--model", "7", "--folder", Images}, &out), 0) << out;
}

void WinPagesTest::PowerCycle() { Sim->Signal(SIGUSR2); }

void WinPagesTest::ConfigureWinCE() {
  Configure(7, 1, 7, QString::fromStdString(Images));
  TAppManager& manager = GetAppManager();
  TAppParamsRec& app = manager.Params.AppParams;
  app.PortNumber = kCom;
  app.DHCPEnabled = false;
  app.IPAddress = "127.0.0.1";
  app.SubnetMask = "255.0.0.0";
  app.Serial = 4660;
  TSysParamsRec& sys = manager.Params.SysParams;
  sys.MenuTimeout = 3000;
  sys.MenuLineTimeout = 2000;
  sys.PauseBeforeLoad = 100;
  sys.BlockTimeout = 500;
  sys.MaxRepeatCount = 5;
  sys.WaitBootMeTimeout = 2000;
  sys.FormatFlashTimeout = 20000;
  sys.FullFormatFlash = true;
  // Comes last because it applies the values set above; a field changed later needs another call.
  manager.ApplyParams();
}

void WinPagesTest::GoToConnectionPage() {
  StartWizard();
  NextUntil("TfmWinConnection");
}

void WinPagesTest::CatchMenu() {
  GoToConnectionPage();
  ASSERT_TRUE(GetWinLoader().IsPortOpen()) << GetWinLoader().PortError;
  // The port must already be open: the terminal boots on this signal, and its menu would otherwise
  // go by unheard.
  PowerCycle();
  ASSERT_TRUE(QTest::qWaitFor([this] { return Button("btnNext")->isEnabled(); }, 10000)) << "no menu";
}

void WinPagesTest::NextUntil(const char* pageClass) {
  // Already being on the wanted page means no click at all; the bound of 16 steps turns an endless
  // walk into the failure below.
  for (int step = 0; step < 16 && CurrentPageName() != QLatin1String(pageClass); ++step) {
    const QString before = CurrentPageName();
    ASSERT_TRUE(QTest::qWaitFor([this] { return Button("btnNext")->isEnabled(); }, 20000))
        << "Next stays disabled on " << before.toStdString();
    ClickNext();
    ASSERT_NE(CurrentPageName(), before) << "Next did not move on " << before.toStdString();
  }
  ASSERT_EQ(CurrentPageName(), QLatin1String(pageClass));
}

bool WinPagesTest::WaitJobEnd(int timeoutMs) {
  // Also true at once when no job is running, so start the job first; false means it was still
  // running at the time-out.
  return QTest::qWaitFor([] { return !GetWinLoader().GetRunning(); }, timeoutMs);
}

QString WinPagesTest::Text(const char* name) const {
  QWidget* widget = Child<QWidget>(name);
  if (!widget) {
    ADD_FAILURE() << "no control " << name << " on " << CurrentPageName().toStdString();
    return QString();
  }
  if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->text();
  if (auto* memo = qobject_cast<QPlainTextEdit*>(widget)) return memo->toPlainText();
  if (auto* combo = qobject_cast<QComboBox*>(widget)) return combo->currentText();
  ADD_FAILURE() << "no text control " << name;
  return QString();
}

TPage* WinPagesTest::Page(const char* pageClass) const {
  return Main->GetController()->Pages->FindByClassName(pageClass);
}

bool WinPagesTest::Shows(const QLabel* label, const QPixmap& picture) {
  // Two null pictures would compare equal, so a picture that failed to load is ruled out first.
  return !picture.isNull() && label->pixmap().toImage() == picture.toImage();
}
