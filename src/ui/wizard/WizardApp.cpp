#include "ui/wizard/WizardApp.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QTranslator>
#include <thread>

#include "comm/MainThreadQueue.h"
#include "ui/wizard/Images.h"

namespace {

// family where it is installed, else the first of the stand-ins that is, else family.
QString InstalledFamily(const QStringList& installed, const QString& family, const QStringList& standIns) {
  if (installed.contains(family)) return family;
  for (const QString& standIn : standIns)
    if (installed.contains(standIn)) return standIn;
  return family;
}

}  // namespace

void InitWizardApplication(QApplication& app) {
  // A name, no display name: Qt would append " — Vorlink" to every window's title (the main
  // window's "Vorlink v1.2.3", the message boxes' captions).
  QApplication::setApplicationName(QStringLiteral("Vorlink"));
  // The desktop entry's name: the shell finds the icon and the menu entry by it.
  QGuiApplication::setDesktopFileName(QStringLiteral("vorlink"));
  InitWizardResources();
  // Qt's own dialogs and buttons in Russian (built in, see src/ui/CMakeLists.txt).
  auto* translator = new QTranslator(&app);
  if (translator->load(QStringLiteral(":/translations/qtbase_ru.qm")))
    QCoreApplication::installTranslator(translator);
  else
    delete translator;
  app.setWindowIcon(QIcon(ProgramImage()));
  // The forms name the Windows fonts; where they are missing, a metric-compatible one
  // keeps the fixed layouts from clipping their texts.
  const QStringList families = QFontDatabase::families();
  const QStringList metricCompatible = {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                                        QStringLiteral("DejaVu Sans")};
  for (const char* windowsFont : {"Arial", "MS Sans Serif"}) {
    if (families.contains(QLatin1String(windowsFont))) continue;
    QFont::insertSubstitutions(QLatin1String(windowsFont), metricCompatible);
  }
  // The program's own font by the name of one that is there: Qt asks fontconfig for a sorted
  // list of every font (about 0.5 ms each time) for a name it does not have before it
  // tries the substitutes.
  QFont font(InstalledFamily(families, QStringLiteral("MS Sans Serif"), metricCompatible));
  font.setPointSize(8);
  QApplication::setFont(font);
}

void ConnectMainThreadQueue() {
  TMainThreadQueue& queue = GetMainThreadQueue();
  queue.SetMainThread(std::this_thread::get_id());
  queue.SetWakeHandler([] {
    if (QCoreApplication* app = QCoreApplication::instance())
      QMetaObject::invokeMethod(
          app, [] { GetMainThreadQueue().Drain(); }, Qt::QueuedConnection);
  });
  queue.Drain();  // whatever was posted before the loop existed
}

void DisconnectMainThreadQueue() { GetMainThreadQueue().SetWakeHandler(nullptr); }
