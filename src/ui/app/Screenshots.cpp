// vorlink-screenshots OUTDIR: renders the wizard's windows to PNG files with no display:
// the main window on each page (model 7 with all its image files present), the settings
// dialog on each tab, the about box and the folder chooser (Qt's own texts in Russian). Its settings and catalogue live in a temporary
// folder, so the user's own files are never touched.

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "manager/AppManager.h"
#include "core/VersionInfo.h"
#include "ui/wizard/BrowseFolder.h"
#include "ui/wizard/Dialogs.h"
#include "ui/wizard/PageController.h"
#include "ui/wizard/WizardApp.h"
#include "ui/wizard/fmuAbout.h"
#include "ui/wizard/fmuMain.h"
#include "ui/wizard/fmuParams.h"

namespace {
bool Save(QWidget& widget, const QString& file) {
  if (!widget.grab().save(file)) {
    std::fprintf(stderr, "vorlink-screenshots: cannot write %s\n", qPrintable(file));
    return false;
  }
  std::printf("%s\n", qPrintable(file));
  return true;
}
}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vorlink-screenshots OUTDIR\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir home;
  if (!home.isValid()) return 1;
  qputenv("VORLINK_HOME", QFile::encodeName(home.path()));
  const QString images = home.filePath(QStringLiteral("Kelvo-C7"));
  QDir().mkpath(images);
  for (const char* name : {"NK.bin", "NBoot.bin", "EBoot.nb0", "QvPwr.bin"}) {
    // Not empty: the loaders refuse an empty image before anything starts.
    QFile file(QDir(images).filePath(QLatin1String(name)));
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(512, '\xFF')) != 512) return 1;
  }

  bool ok = true;
  {
    QApplication app(argc, argv);
    InitWizardApplication(app);
    ConnectMainThreadQueue();
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);

    TAppManager& manager = GetAppManager();
    manager.LoadDevices();
    manager.Devices.FindByID(7)->ImageFolder = ToStdString(images);
    manager.Params.AppParams.DeviceID = 7;

    {
      TfmMain main;
      TPageController* controller = main.GetController();
      for (int i = 0; i < controller->Pages->Count(); ++i) {
        TPage* page = controller->Pages->Items(i);
        controller->CurrentPage = page;
        GuardedCall([&] { main.PageChanged(); });
        app.processEvents();
        const QString name = QStringLiteral("page%1-%2.png")
                                 .arg(i + 1, 2, 10, QLatin1Char('0'))
                                 .arg(QString::fromLatin1(page->metaObject()->className()).mid(3));
        ok = Save(main, QDir(out).filePath(name)) && ok;
      }
    }
    {
      TfmParams params;
      params.Params = &manager.Params;
      params.LoadControls();
      params.show();
      auto* tabs = params.findChild<QTabWidget*>(QStringLiteral("PageControl"));
      for (int i = 0; tabs && i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        app.processEvents();
        ok =
            Save(params,
                 QDir(out).filePath(QStringLiteral("params%1-%2.png").arg(i + 1).arg(tabs->widget(i)->objectName()))) &&
            ok;
      }
    }
    {
      TfmAbout about;
      about.findChild<QLabel*>(QStringLiteral("NameLabel"))->setText(QString::fromUtf8("О программе"));
      about.findChild<QListWidget*>(QStringLiteral("lbVersion"))
          ->addItems(
              {QStringLiteral("Vorlink"), QString::fromUtf8("Версия программы: ") + ToQString(GetFileVersionText())});
      about.show();
      app.processEvents();
      ok = Save(about, QDir(out).filePath(QStringLiteral("about.png"))) && ok;
    }
    {
      // The chooser of the device page's folder button, open on the folder above the images'
      // one; its list fills in the background.
      TBrowseFolderDlg chooser;
      chooser.DialogText = QString::fromUtf8("Выберите папку с файлами загрузки");
      chooser.FolderName = home.path();
      chooser.OnInitialized = [&](TBrowseFolderDlg& dialog) {
        dialog.GetDialog()->resize(560, 380);
        QEventLoop listed;
        QTimer::singleShot(500, &listed, &QEventLoop::quit);
        listed.exec();
        ok = Save(*dialog.GetDialog(), QDir(out).filePath(QStringLiteral("folder-chooser.png"))) && ok;
        dialog.GetDialog()->reject();
      };
      chooser.Execute();
    }
    FreeAppManager();
    DisconnectMainThreadQueue();
  }
  return ok ? 0 : 1;
}
