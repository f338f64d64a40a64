#include "ui/wizard/WizardApp.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QTranslator>
#include <QWidget>
#include <thread>

#include "comm/MainThreadQueue.h"
#include "ui/wizard/Images.h"

QString InstalledFontFamily(const QString& windowsFamily) {
  static const QStringList installed = QFontDatabase::families();
  if (installed.contains(windowsFamily)) return windowsFamily;
  for (const char* standIn : {"Liberation Sans", "Arimo", "DejaVu Sans"})
    if (installed.contains(QLatin1String(standIn))) return QLatin1String(standIn);
  return windowsFamily;
}

void ApplyFontFamilies(QWidget* root) {
  for (QWidget* widget : root->findChildren<QWidget*>()) {
    const QString windowsFamily = widget->property(kFontFamilyProperty).toString();
    if (windowsFamily.isEmpty()) continue;
    QFont font = widget->font();
    const QString family = InstalledFontFamily(windowsFamily);
    if (font.family() == family) continue;  // the family it inherits already
    font.setFamily(family);
    widget->setFont(font);
  }
}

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
  app.setWindowIcon(ProgramIcon());
  // By the name of an installed family, not through substitutes: Qt tries those only after
  // it has asked fontconfig about the missing name (see ApplyFontFamilies).
  QFont font(InstalledFontFamily(QStringLiteral("MS Sans Serif")));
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
