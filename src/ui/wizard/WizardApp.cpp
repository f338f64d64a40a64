#include "ui/wizard/WizardApp.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <thread>

#include "comm/MainThreadQueue.h"
#include "ui/wizard/Images.h"

void InitWizardApplication(QApplication& app) {
  QApplication::setApplicationName(QStringLiteral("Vorlink"));
  QApplication::setApplicationDisplayName(QStringLiteral("Vorlink"));
  // The desktop entry's name: the shell finds the icon and the menu entry by it.
  QGuiApplication::setDesktopFileName(QStringLiteral("vorlink"));
  InitWizardResources();
  app.setWindowIcon(QIcon(ProgramImage()));
  // The forms name the Windows fonts; where they are missing, a metric-compatible one
  // keeps the fixed layouts from clipping their texts.
  const QStringList families = QFontDatabase::families();
  for (const char* windowsFont : {"Arial", "MS Sans Serif"}) {
    if (families.contains(QLatin1String(windowsFont))) continue;
    QFont::insertSubstitutions(QLatin1String(windowsFont), {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                                                            QStringLiteral("DejaVu Sans")});
  }
  QFont font(QStringLiteral("MS Sans Serif"));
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
