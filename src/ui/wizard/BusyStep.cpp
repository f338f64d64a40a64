#include "ui/wizard/BusyStep.h"

#include <QApplication>
#include <QEvent>

#include "ui/wizard/PageController.h"

namespace {
int Depth = 0;

// Throws away what the person does (the window system's input, not events that the
// program sends itself).
class TInputDropper : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::Wheel:
      case QEvent::ContextMenu:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
        if (event->spontaneous()) return true;
        break;
      default:
        break;
    }
    return QObject::eventFilter(watched, event);
  }
};

TPageController* ControllerOf(QWidget* page) {
  auto* asPage = qobject_cast<TPage*>(page);
  return asPage ? asPage->GetController() : nullptr;
}
}  // namespace

bool TBusyStep::Active() { return Depth > 0; }

TBusyStep::TBusyStep(QWidget* page) : Outer(Depth++ == 0), Page(page) {
  if (!Outer || !page) return;
  Focus = QApplication::focusWidget();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  Dropper = std::make_unique<TInputDropper>();
  qApp->installEventFilter(Dropper.get());
  if (TPageController* controller = ControllerOf(page)) controller->DoBusy(true);
  page->setEnabled(false);
  page->window()->repaint();
}

TBusyStep::~TBusyStep() {
  --Depth;
  if (!Outer || !Dropper) return;
  // What the window system queued while the GUI thread was held reaches the dropper now.
  QCoreApplication::processEvents();
  qApp->removeEventFilter(Dropper.get());
  if (Page) {
    Page->setEnabled(true);
    if (TPageController* controller = ControllerOf(Page)) controller->DoBusy(false);
  }
  // The host applies the focus that the step asked for; otherwise the focus goes back
  // where it was.
  QWidget* now = QApplication::focusWidget();
  if ((!now || !now->isEnabled()) && Focus && Focus->isEnabled() && Focus->isVisible())
    Focus->setFocus(Qt::OtherFocusReason);
  QApplication::restoreOverrideCursor();
}
