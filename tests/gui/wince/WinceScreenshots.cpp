// vorlink-wince-screenshots OUTDIR: the Windows CE pages after a real run, with no display.
// A vorlink-sim terminal (EBoot console on COM5, BOOTME and TFTP on loopback) is updated
// through the wizard's pages, and the window is saved on the connection page once the
// menu is caught, on the formatting page after the format and on the load page after the
// load. Settings, catalogue and images live in a temporary folder. Exit 0 only when the
// load succeeded and the terminal accepted the image.


#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <csignal>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <thread>

#include "FreeUdpPort.h"
#include "core/AppManager.h"
#include "support/SimProcess.h"
#include "wince/untWinLoader.h"
#include "wizard/Dialogs.h"
#include "wizard/PageController.h"
#include "wizard/WizardApp.h"
#include "wizard/fmuMain.h"

namespace {

constexpr int kCom = 5;


void Fail(const std::string& what) { throw std::runtime_error(what); }

// Processes events until the condition holds; false after the time-out.
bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class TRun {
 public:
  TRun(TfmMain& main, const QString& out) : Main(main), Out(out) {}

  QString Page() const {
    TPage* page = Main.GetController()->CurrentPage;
    return page ? QString::fromLatin1(page->metaObject()->className()) : QString();
  }
  void WaitNext(int timeoutMs, const char* what) {
    if (!WaitFor([this] { return Main.findChild<QPushButton*>(QStringLiteral("btnNext"))->isEnabled(); }, timeoutMs))
      Fail(std::string("Next stays disabled: ") + what);
  }
  void Next(const char* expected) {
    Main.findChild<QPushButton*>(QStringLiteral("btnNext"))->click();
    if (Page() != QLatin1String(expected))
      Fail("expected page " + std::string(expected) + ", got " + Page().toStdString());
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
    std::fprintf(stderr, "usage: vorlink-wince-screenshots OUTDIR\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir home;
  if (!home.isValid()) return 1;
  qputenv("VORLINK_HOME", QFile::encodeName(home.path()));
  const uint16_t netPort = FreeUdpPort();

  int result = 1;
  try {
    SimProcess sim({"--eboot", std::to_string(kCom), "--eboot-boot", "signal", "--bootme-port", std::to_string(netPort),
                    "--tftp-port", "0", "--model", "7", "--boot-delay", "1", "--llformat-ms", "200", "--format-ms",
                    "1200"});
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
    params.TaskType = 1;
    params.PortNumber = kCom;
    params.DHCPEnabled = false;
    params.IPAddress = "127.0.0.1";
    params.SubnetMask = "255.0.0.0";
    params.Serial = 4660;
    manager.Params.SysParams.PauseBeforeLoad = 200;
    manager.Params.SysParams.FormatFlashTimeout = 20000;
    manager.ApplyParams();
    TWinLoader& loader = GetWinLoader();
    loader.GetBootMeWaiter().Port = netPort;
    loader.GetTrivialFTP().LocalPort = netPort;

    {
      TfmMain main;
      TRun run(main, out);
      run.Next("TfmSelectTask");
      run.Next("TfmWinConnection");
      sim.Signal(SIGUSR2);  // the terminal switched on
      run.WaitNext(10000, "no boot menu");
      run.Save("wince-connection-ready.png");
      run.Next("TfmIPAddress");
      run.Next("TfmSetSerial");
      run.Next("TfmFormatConfirm");
      run.Next("TfmFormatFlash");
      run.WaitNext(30000, "format");
      run.Save("wince-format-done.png");
      run.Next("TfmWinLoadConfirm");
      run.Next("TfmLoadWinCE");
      run.WaitNext(60000, "load");
      run.Save("wince-load-done.png");
      std::string line;
      if (!loader.TaskState.GetSuccess()) Fail("load: " + loader.TaskState.GetMessage());
      if (!sim.WaitForLine("IMAGE ", 5000, &line) || line.rfind("IMAGE OK ", 0) != 0)
        Fail("the terminal's check: " + line);
      std::printf("%s\n", line.c_str());
      result = 0;
    }
    loader.ClosePort();
    DisconnectMainThreadQueue();
    FreeAppManager();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vorlink-wince-screenshots: %s\n", e.what());
    result = 1;
  }
  return result;
}
